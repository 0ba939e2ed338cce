/*
 * Thin Qt subclasses: the paint box draws black, then the chart image, then the rotator marker;
 * the list box turns item clicks and selection-moving keys into one Click signal; labels resize to
 * their text; the save dialog runs its replaceable Prompt.
 */
#include "Controls.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

using namespace kelvo;

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent), chart_(189, 111) {
    // The paint event fills the whole rectangle with black, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.drawImage(0, 0, chart_.Image());
    if (rotator_)
        PaintRotatorMarker(p, chart_.Width(), chart_.Height(), rotator_->x(), rotator_->y());
}

void TPaintBox::SetRotator(std::optional<QPointF> direction) {
    // An unchanged direction, or none again, asks for no repaint.
    if (direction == rotator_) return;
    rotator_ = direction;
    update();
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent*) { emit DoubleClick(); }

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemClicked, this, &TListBox::Click);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    // A key that leaves the row unchanged, such as Up on the first row, emits nothing.
    if (currentRow() != before) emit Click();
}

TLabel::TLabel(const QString& text, QWidget* parent, int left, int top, int width, int height)
    : QLabel(text, parent) {
    setGeometry(left, top, width, height);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    // The width follows the text's size hint, at least 1, and the height never shrinks below its
    // current value.
    resize(sizeHint().expandedTo(QSize(1, height())));
}

void TLabel::SetFontColor(QColor color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

bool TSaveDialog::Execute() {
    if (!Prompt) return false;
    const std::optional<QString> chosen = Prompt(*this);
    if (!chosen || chosen->isEmpty()) return false;
    QString name = *chosen;
    // "report" becomes "report.bmp" with the default extension; "a.png" stays as typed.
    if (QFileInfo(name).suffix().isEmpty()) name += "." + DefaultExt;
    FileName = name;
    return true;
}

QPushButton* Button(const QString& caption, QWidget* parent, int left, int top, int width,
                    int height) {
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(left, top, width, height);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

