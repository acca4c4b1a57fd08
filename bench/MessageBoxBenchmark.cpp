// What a user waits for when the desktop application shows a message: the box made, its text laid out and the
// box drawn. The texts are the notice of a saved parameter page whose folder name alone is 3,000, 6,000 or
// 12,000 characters long, so that the time against the length shows how the layout grows; the floor is the same
// box with a one-line text.
#include <benchmark/benchmark.h>

#include "core/ParameterPageBackup.h"
#include "gui/WholeLineMessageBox.h"

#include <QApplication>
#include <QString>

#include <string>

namespace {

void OpenAndDraw(const QString& text)
{
    WholeLineMessageBox box(nullptr, QMessageBox::Warning, "Error", text);
    benchmark::DoNotOptimize(box.grab());
}

void BM_MessageBoxWithLongFolderName(benchmark::State& state)
{
    ParameterPageBackup::Outcome saved;
    saved.path = "/home/" + std::string(static_cast<std::size_t>(state.range(0)), 'x') + "/parameters.hex";
    const QString text = QString("Download failed.\n\n") + QString::fromStdString(ParameterPageBackup::Notice(saved));
    for (auto _ : state) {
        OpenAndDraw(text);
    }
}

void BM_MessageBoxOneLine(benchmark::State& state)
{
    for (auto _ : state) {
        OpenAndDraw("Download succeeded.");
    }
}

}  // namespace

BENCHMARK(BM_MessageBoxWithLongFolderName)->Arg(3000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageBoxOneLine)->Unit(benchmark::kMillisecond);

// The boxes need an application object; without a display they draw on Qt's offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
