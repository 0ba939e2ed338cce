// The main window's small controls, as the old toolkit's: the chart's paint
// box, a list box whose click is a click or a key, a label whose box follows
// its text, the file save dialog's settings, and a push button at a place
// of the layout.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "SkyChart.h"

// The chart's paint box: shows the chart's image on every repaint; a
// double click asks for the large sky chart.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);
    kelvo::SkyChart& chart() { return chart_; }
    kelvo::Canvas& canvas() { return chart_.canvas(); }
    // The rotator's reported direction (azimuth, elevation in degrees) shown
    // over the chart, or none.
    void SetRotator(std::optional<QPointF> direction);
    std::optional<QPointF> Rotator() const { return rotator_; }

signals:
    void DoubleClick();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    kelvo::SkyChart chart_;
    std::optional<QPointF> rotator_;
};

// A list box whose click, as the old toolkit's, is a mouse click on an item
// (also on the item already selected) or a key that moves the selection.
class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent);

signals:
    void Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A label whose box follows its text, as the old toolkit's labels did.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString& text, QWidget* parent, int left, int top, int width, int height);
    void SetCaption(const QString& text);
    void SetFontColor(QColor color);
};

// The file save dialog's settings and the prompt behind it. Prompt returns
// the name the user chose (nothing when cancelled); tests replace it.
struct TSaveDialog {
    QString Title;
    QString FileName = "GRB4711";
    QString DefaultExt = "bmp";
    QString Filter = "Windows Bitmap (*.bmp)|*.bmp";
    std::function<std::optional<QString>(const TSaveDialog&)> Prompt;
    // Shows the prompt; on OK stores the chosen name, with DefaultExt added
    // when it has no extension, and returns true.
    bool Execute();
};

// A push button at a place of the layout, reached by Tab.
QPushButton* Button(const QString& caption, QWidget* parent, int left, int top, int width,
                    int height);

