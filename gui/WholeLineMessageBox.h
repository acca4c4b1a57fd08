#pragma once

#include <QDialog>
#include <QMessageBox>

// The desktop application's message boxes: QMessageBox's picture for the icon (for NoIcon the window's icon, as
// QMessageBox::about shows it), the text as plain text in a read-only view where the mouse and keys select and copy
// it as it is, and the single button OK. Each line of the text stays whole where the widest QMessageBox leaves room
// for it; a longer one wraps in a box as narrow as it can be without more lines (so that the lines are even), its
// last two words kept together. A text taller than the screen allows scrolls.
class WholeLineMessageBox : public QDialog {
    Q_OBJECT

public:
    // The box, ready to be shown with exec().
    WholeLineMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
};
