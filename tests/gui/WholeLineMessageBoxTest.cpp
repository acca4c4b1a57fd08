#include "MessageBoxLines.h"

#include "gui/WholeLineMessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

const QString savedPage =
    "/home/maria-jose/service-visits/north-east-region/backups/.local/share/tarnix-programmer/"
    "parameters-31-01-2025_12-00-00.hex";
const QString savedPageNotice =
    "The parameter page of the sensor may be erased or damaged. Its contents from before "
    "the write are saved in " +
    savedPage + "; write them back with: TarnixProgrammer_CLI -f " + savedPage + " -o";

QTextEdit& TextView(WholeLineMessageBox& box) { return *box.findChild<QTextEdit*>(); }

// Presses the left mouse button at one point of the text, drags to another and lets go there.
void Drag(QWidget& viewport, QPoint from, QPoint to)
{
    SendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The user copies the command with the path out of the box: the lines are broken on the screen only, and the
// blank kept from breaking before the last word is a plain blank again in the copy.
TEST(WholeLineMessageBoxTest, AWrappedTextSelectedWithTheMouseIsCopiedAsItIs)
{
    WholeLineMessageBox box(nullptr, QMessageBox::Warning, "Error", savedPageNotice);
    box.show();
    QTextEdit& view = TextView(box);
    ASSERT_GT(view.document()->begin().layout()->lineCount(), 1);
    QWidget& viewport = *view.viewport();
    const QPoint start(0, 2);
    const QPoint end(viewport.width() - 1, viewport.height() - 1);

    Drag(viewport, start, end);
    QApplication::clipboard()->clear();
    SendKey(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), savedPageNotice);
    Drag(viewport, end, start);
    QApplication::clipboard()->clear();
    SendKey(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), savedPageNotice);
}

// A user who clicked into the text to copy it still closes the box with Enter, as a message box.
TEST(WholeLineMessageBoxTest, EnterClosesTheBoxAfterAClickIntoTheText)
{
    WholeLineMessageBox box(nullptr, QMessageBox::Information, "Success", "Download succeeded.");
    box.show();
    QTextEdit& view = TextView(box);
    EXPECT_EQ(CopyAll(view), "Download succeeded.");
    SendKey(view, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

// A command's option ("-o", "-f") may stand at any place of a line: wherever the line ends, the option is never
// split after its hyphen, and the last word ("-o") never stands alone. A folder name of 2,000 characters makes a
// text that scrolls in the widest box, its lines filled to the last glyph: one more character in it moves where
// each following line starts by one glyph.
TEST(WholeLineMessageBoxTest, WhereverALineEndsNoOptionIsSplitAndNoLastWordIsAlone)
{
    for (int length = 2000; length < 2120; ++length) {
        const QString text =
            "Write them back with: cd /home/" + QString(length, 'x') + " && TarnixProgrammer_CLI -f parameters.hex -o";
        WholeLineMessageBox box(nullptr, QMessageBox::Warning, "Error", text);
        box.show();
        const MessageBoxLines shown = MeasureMessageBox(box);
        ASSERT_EQ(shown.paragraphs.size(), 1u);
        ASSERT_GT(shown.paragraphs[0].lineStarts.size(), 1u) << length;
        EXPECT_EQ(ParagraphFaults(shown.paragraphs[0], shown.roomAtLimit).join('\n').toStdString(), "") << length;
        EXPECT_EQ(shown.copied, text);
    }
}

}  // namespace
