#pragma once

#include "gui/WholeLineMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <memory>
#include <vector>

// One line of a box's text (a paragraph of the text view's document) as the box shows it.
struct ShownParagraph {
    QString text;
    std::vector<int> lineStarts;  // where each of its visual lines starts in the text
    qreal wholeWidth = 0;         // its width on a single line in the view's font

    int LineEnd(std::size_t line) const
    {
        return line + 1 < lineStarts.size() ? lineStarts[line + 1] : static_cast<int>(text.size());
    }

    // The visual lines, trimmed.
    QStringList Lines() const
    {
        QStringList lines;
        for (std::size_t i = 0; i < lineStarts.size(); ++i) {
            lines << text.mid(lineStarts[i], LineEnd(i) - lineStarts[i]).trimmed();
        }
        return lines;
    }
};

// What a message box shows of its text and how the user gets it out: each line of the text as the box's view lays
// it out, the visual lines that run past the view's width (cut off at its edge), whether the view lies inside the
// box and the box on the screen, how much room the text would have in a box as wide as QMessageBox lets itself
// be, and what a copy of the whole text gives.
struct MessageBoxLines {
    QString title;
    QString text;    // the text the view holds, as plain text
    QString copied;  // what a click into the text, Ctrl+A and Ctrl+C put on the clipboard
    QStringList buttons;
    QImage picture;
    int screenWidth = 0;
    std::vector<ShownParagraph> paragraphs;
    QStringList cutOff;
    bool viewFound = false;
    bool viewInsideBox = false;
    bool boxOnScreen = false;  // no wider and no taller than the screen's available room
    qreal roomAtLimit = 0;
    bool narrowerKeepsLines = false;  // a text width one pixel narrower gives each paragraph as many lines
    bool scrolls = false;             // the text is taller than its view
};

// The widest QMessageBox makes itself on the screen it opens on, as Qt's own box shows it: a stock box whose
// text is a single word far longer than any screen is wide.
inline int StockMessageBoxWidth()
{
    QMessageBox stock(QMessageBox::NoIcon, QString(), QString(4000, QChar('W')), QMessageBox::Ok);
    stock.setWindowModality(Qt::NonModal);
    stock.setAttribute(Qt::WA_DontShowOnScreen);
    stock.show();
    const int width = stock.width();
    stock.hide();
    return width;
}

// The box's text as its view holds it.
inline QString MessageBoxText(const WholeLineMessageBox& box)
{
    const auto* view = box.findChild<QTextEdit*>();
    return view != nullptr ? view->toPlainText() : QString();
}

// Clicks the box's first button, as the user confirms the box; closes it when it has none.
inline void ConfirmMessageBox(WholeLineMessageBox& box)
{
    const auto* buttons = box.findChild<QDialogButtonBox*>();
    if (buttons == nullptr || buttons->buttons().isEmpty()) {
        box.done(0);
    } else {
        buttons->buttons().first()->click();
    }
}

inline void SendKey(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(&widget, &release);
}

inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// What the clipboard holds after the user clicks into the view's text, selects all of it and copies it.
inline QString CopyAll(QTextEdit& view)
{
    QApplication::clipboard()->clear();
    SendMouse(*view.viewport(), QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    SendMouse(*view.viewport(), QEvent::MouseButtonRelease, QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
    SendKey(view, Qt::Key_A, Qt::ControlModifier);
    SendKey(view, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

// The text's width on a single line, in the font and with the tab stops of the document.
inline qreal WholeWidth(const QString& text, const QTextDocument& document)
{
    QTextLayout layout(text, document.defaultFont());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

// The number of visual lines of each paragraph of the document laid out in the width.
inline std::vector<int> LineCountsIn(QTextDocument& document, qreal width)
{
    document.setTextWidth(width);
    document.size();  // lays the document out
    std::vector<int> counts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        counts.push_back(block.layout()->lineCount());
    }
    return counts;
}

// Whether the document, laid out one pixel narrower than it is (in a copy, apart from its view), still gives
// each paragraph as many lines.
inline bool NarrowerKeepsLines(const QTextDocument& document)
{
    const std::unique_ptr<QTextDocument> copy(document.clone());
    return LineCountsIn(*copy, document.textWidth() - 1) == LineCountsIn(*copy, document.textWidth());
}

inline ShownParagraph ShownParagraphOf(const QTextBlock& block, const QTextDocument& document)
{
    ShownParagraph paragraph;
    paragraph.text = block.text();
    paragraph.wholeWidth = WholeWidth(paragraph.text, document);
    for (int i = 0; i < block.layout()->lineCount(); ++i) {
        paragraph.lineStarts.push_back(block.layout()->lineAt(i).textStart());
    }
    return paragraph;
}

inline MessageBoxLines MeasureMessageBox(WholeLineMessageBox& box)
{
    MessageBoxLines shown;
    shown.title = box.windowTitle();
    const QRect screen = box.screen()->availableGeometry();
    shown.screenWidth = screen.width();
    shown.boxOnScreen = box.width() <= screen.width() && box.height() <= screen.height();
    for (const QAbstractButton* button : box.findChild<QDialogButtonBox*>()->buttons()) {
        shown.buttons << button->text().remove('&');
    }
    const auto* picture = box.findChild<QLabel*>();
    shown.picture = picture != nullptr ? picture->pixmap(Qt::ReturnByValue).toImage() : QImage();
    auto* view = box.findChild<QTextEdit*>();
    if (view == nullptr) {
        return shown;
    }
    shown.viewFound = true;
    shown.text = view->toPlainText();
    const QWidget& viewport = *view->viewport();
    const int room = viewport.width();
    shown.viewInsideBox = box.rect().contains(QRect(viewport.mapTo(&box, QPoint(0, 0)), viewport.size()));
    shown.roomAtLimit = StockMessageBoxWidth() - (box.width() - room);
    QTextDocument& document = *view->document();
    document.size();  // lays the document out
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        shown.paragraphs.push_back(ShownParagraphOf(block, document));
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            if (line.x() + line.naturalTextWidth() > room + 0.5) {
                shown.cutOff << block.text().mid(line.textStart(), line.textLength()).trimmed();
            }
        }
    }
    shown.narrowerKeepsLines = NarrowerKeepsLines(document);
    shown.scrolls = view->verticalScrollBar()->maximum() > 0;
    shown.copied = CopyAll(*view);
    return shown;
}

// The number of words of the text: parts between white space, a no-break space included.
inline int WordCount(const QString& text)
{
    int words = 0;
    for (int i = 0; i < text.size(); ++i) {
        words += !text[i].isSpace() && (i == 0 || text[i - 1].isSpace()) ? 1 : 0;
    }
    return words;
}

// Whether the part [start, end) of the text holds a single word of it, whole, and nothing else.
inline bool IsOneWholeWord(const QString& text, int start, int end)
{
    while (start < end && text[start].isSpace()) {
        ++start;
    }
    while (end > start && text[end - 1].isSpace()) {
        --end;
    }
    const QString part = text.mid(start, end - start);
    const bool startsAWord = start == 0 || text[start - 1].isSpace();
    const bool endsAWord = end == text.size() || text[end].isSpace();
    return !part.isEmpty() && WordCount(part) == 1 && startsAWord && endsAWord;
}

// Whether a visual line that starts at the position inside a word breaks that word where a reader accepts it: in
// a file path (a word with a "/"), or after a hyphen inside a word; never inside any other word, nor after the
// hyphen that begins a command's option ("-o").
inline bool BreaksAWordWell(const QString& text, int start)
{
    int wordStart = start;
    while (wordStart > 0 && !text[wordStart - 1].isSpace()) {
        --wordStart;
    }
    int wordEnd = start;
    while (wordEnd < text.size() && !text[wordEnd].isSpace()) {
        ++wordEnd;
    }
    const bool afterInnerHyphen = text[start - 1] == '-' && start - 1 > wordStart;
    return text.mid(wordStart, wordEnd - wordStart).contains('/') || afterInnerHyphen;
}

// What keeps one line of the text from showing well: wrapped though it fits whole in a box as wide as
// QMessageBox lets itself be, a visual line holding a single word of a line of several words, or a line broken
// inside a word where a reader would not break it. The findings end with the visual lines.
inline QStringList ParagraphFaults(const ShownParagraph& paragraph, qreal roomAtLimit)
{
    QStringList faults;
    const QStringList lines = paragraph.Lines();
    if (lines.size() > 1 && paragraph.wholeWidth + 1 <= roomAtLimit) {
        faults << QString("wrapped though its %1 px fit in %2 px").arg(paragraph.wholeWidth).arg(roomAtLimit);
    }
    const int words = WordCount(paragraph.text);
    for (std::size_t i = 0; i < paragraph.lineStarts.size(); ++i) {
        const int start = paragraph.lineStarts[i];
        if (words > 1 && IsOneWholeWord(paragraph.text, start, paragraph.LineEnd(i))) {
            faults << "a single word on a line of its own: " + lines[static_cast<int>(i)];
        }
        if (i > 0 && !paragraph.text[start - 1].isSpace() && !BreaksAWordWell(paragraph.text, start)) {
            faults << "broken inside a word: ..." + paragraph.text.mid(start - 12, 12) + " | " +
                          paragraph.text.mid(start, 12) + "...";
        }
    }
    if (!faults.isEmpty()) {
        faults << "  shown as [" + lines.join(" | ") + "]";
    }
    return faults;
}

// What keeps the box as a whole from showing its text well: the box, its button and picture, the view and the copy.
inline QStringList BoxFaults(const MessageBoxLines& shown)
{
    QStringList faults;
    const QByteArray expectedWidth = qgetenv("TARNIX_EXPECTED_SCREEN_WIDTH");
    if (!expectedWidth.isEmpty() && shown.screenWidth != expectedWidth.toInt()) {
        faults << QString("on a screen %1 pixels wide instead of %2").arg(shown.screenWidth).arg(expectedWidth.data());
    }
    if (shown.buttons != QStringList{"OK"}) {
        faults << "buttons [" + shown.buttons.join(", ") + "] instead of the single button OK";
    }
    if (shown.picture.isNull()) {
        faults << "the box has no picture";
    }
    if (!shown.boxOnScreen) {
        faults << "the box is larger than the screen";
    }
    if (!shown.viewFound) {
        return faults << "the box has no text view";
    }
    if (!shown.viewInsideBox) {
        faults << "the text is cut off at the box's edge";
    }
    if (shown.copied != shown.text) {
        faults << "a copy of the whole text gives [" + shown.copied + "]";
    }
    return faults;
}

// What keeps the box from showing each line of its text well, one finding a line; empty when nothing does.
// Under an X server of a given size ($TARNIX_EXPECTED_SCREEN_WIDTH, set where ctest runs the box tests on 1280
// and 1920 pixel wide screens) the box must stand on a screen of that width.
inline QStringList WholeLineFaults(const MessageBoxLines& shown)
{
    QStringList faults = BoxFaults(shown);
    const QStringList lines = shown.text.split('\n');
    if (static_cast<std::size_t>(lines.size()) != shown.paragraphs.size()) {
        faults << QString("the box shows %1 lines of a text of %2").arg(shown.paragraphs.size()).arg(lines.size());
        return faults;
    }
    bool wrapped = false;
    for (const ShownParagraph& paragraph : shown.paragraphs) {
        faults << ParagraphFaults(paragraph, shown.roomAtLimit);
        wrapped = wrapped || paragraph.lineStarts.size() > 1;
    }
    // The lines of a text that scrolls fill the widest box: evening them out would show nothing.
    if (wrapped && !shown.scrolls && shown.narrowerKeepsLines) {
        faults << "wrapped lines uneven: a narrower box shows as many lines";
    }
    for (const QString& line : shown.cutOff) {
        faults << "wider than the box, cut off: " + line;
    }
    return faults;
}
