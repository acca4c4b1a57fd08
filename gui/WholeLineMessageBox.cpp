#include "gui/WholeLineMessageBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {

// The widest QMessageBox makes itself on the screen: the width of a stock box whose text is one word wider than
// the screen (no glyph is narrower than 4 pixels).
int StockBoxWidthLimit(const QScreen& screen)
{
    QMessageBox stock(QMessageBox::NoIcon, QString(), QString(screen.availableGeometry().width() / 4, 'W'));
    stock.setAttribute(Qt::WA_DontShowOnScreen);
    stock.show();
    return stock.width();
}

// The view's text laid out in a width: the number of visual lines of each line of the text. Where a visual line
// ends on the hyphen that begins a word (a command's option such as "-o" split in two), `narrower` is a width that
// moves the hyphen on.
struct Lines {
    std::vector<int> counts;
    int narrower = 0;
};

Lines LayOut(QTextEdit& view, int width)
{
    view.setLineWrapColumnOrWidth(width);
    view.document()->size();  // lays the whole document out
    Lines lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            const int end = line.textStart() + line.textLength();
            if (end < text.size() && text[end - 1] == '-' && (end == 1 || text[end - 2].isSpace())) {
                lines.narrower = qFloor(line.naturalTextWidth()) - 1;
            }
        }
        lines.counts.push_back(block.layout()->lineCount());
    }
    return lines;
}

// Lays the view's text out in the room, narrowed (8 times at most) where that splits an option.
Lines LayOutKeepingOptions(QTextEdit& view, int& room)
{
    Lines lines = LayOut(view, room);
    for (int i = 0; lines.narrower > 0 && i < 8; ++i) {
        lines = LayOut(view, room = lines.narrower);
    }
    return lines;
}

// Lays the view's text out in the least width in which each line of the text takes as many visual lines as it
// takes in the room (laid out there), and gives that width.
int LayOutInLeastWidth(QTextEdit& view, int room, const Lines& inRoom)
{
    int tooNarrow = 0;
    int enough = room;
    while (enough - tooNarrow > 1) {
        const int middle = tooNarrow + (enough - tooNarrow) / 2;
        const Lines lines = LayOut(view, middle);
        (lines.narrower == 0 && lines.counts == inRoom.counts ? enough : tooNarrow) = middle;
    }
    LayOut(view, enough);
    return enough;
}

// The room for the text is what the widest stock box leaves beside the picture and inside the margins. A text taller
// than two thirds of the screen (the rest is for the title bar, the button and the margins) beside a scroll bar
// scrolls in that room, without evening out its lines: that would gain nothing to see.
void FitText(QDialog& box, QTextEdit& view)
{
    box.ensurePolished();
    const QScreen& screen = *box.screen();
    const int limit = StockBoxWidthLimit(screen);
    view.setFixedWidth(limit);
    const int room = std::max(2 * limit - box.layout()->totalMinimumSize().width(), 1);
    const int scrollBar = view.verticalScrollBar()->sizeHint().width();
    const int mostHeight = screen.availableGeometry().height() * 2 / 3;
    int width = std::max(room - scrollBar, 1);
    LayOutKeepingOptions(view, width);
    const bool scrolls = view.document()->size().height() > mostHeight;
    if (!scrolls) {
        const Lines inRoom = LayOutKeepingOptions(view, width = room);
        width = LayOutInLeastWidth(view, width, inRoom);
    }
    view.setFixedSize(width + (scrolls ? scrollBar : 0), std::min(qCeil(view.document()->size().height()), mostHeight));
}

}  // namespace

WholeLineMessageBox::WholeLineMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                         const QString& text)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* picture = new QLabel(this);
    picture->setPixmap(icon != QMessageBox::NoIcon ? QMessageBox::standardIcon(icon) : windowIcon().pixmap(64));
    auto* view = new QTextEdit(this);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);  // read-only
    view->setFocusPolicy(Qt::ClickFocus);  // as a selectable label: the button has the focus first
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QTextEdit::FixedPixelWidth);
    view->document()->setDocumentMargin(0);
    // A no-break space for the blank between the last two words of each line of the text; a copy of the text (Qt's
    // plain text of a selection) has a plain blank there again.
    static const QRegularExpression lastBlank("(?<=\\S) (?=\\S+[^\\S\\n]*$)", QRegularExpression::MultilineOption);
    view->setPlainText(QString(text).replace(lastBlank, QString(QChar::Nbsp)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* grid = new QGridLayout(this);
    grid->addWidget(picture, 0, 0, Qt::AlignTop);
    grid->addWidget(view, 0, 1);
    grid->addWidget(buttons, 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    FitText(*this, *view);
}
