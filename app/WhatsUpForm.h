// The "what's up" window: every source the station knows at the window's
// time, in a table sortable by any column, filtered by a lowest elevation;
// a double click makes the source the window's.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "Readouts.h"
#include "WhatsUp.h"

class TWhatsUpForm : public QWidget {
    Q_OBJECT
public:
    explicit TWhatsUpForm(QWidget* parent = nullptr);
    // The rows (WhatsUp) with a caption naming the instant; when: a next
    // event's text. The table shows the first Shown of those that match the
    // find box (and the lowest elevation), in the rows' order.
    void SetRows(std::vector<kelvo::WhatsUpRow> rows, const QString& caption,
                 const std::function<QString(const std::optional<double>&)>& when);
    // While count sources are being computed for the instant of caption.
    void Computing(const QString& caption, std::size_t count);
    static constexpr int Shown = 2000;
    // The lowest elevation asked for (none: every source).
    std::optional<double> Lowest() const;
    // Computes the rows of every source of the menu and the catalogue at
    // the clock reading now on a thread of its own, from copies, and shows
    // them when done; a newer call stops an older one. planning: the
    // reading is a planning time.
    void Fill(const kelvo::ObservationState& state, const kelvo::Catalogue& catalogue,
              const kelvo::ClockReading& now, bool planning);

    QTableWidget* Table;
    QCheckBox* UpOnly;        // only the sources up at or above the lowest elevation
    QDoubleSpinBox* LowestBox;
    QPushButton* RefreshButton;
    QLineEdit* FindBox;       // a part of the name, any case

private:
    void Show();
    std::vector<kelvo::WhatsUpRow> rows_;
    QString caption_;
    std::function<QString(const std::optional<double>&)> when_;
    unsigned request_ = 0;
    // The list being computed (about 0.1 ms a source: seconds for a large
    // catalogue); a newer request, or the window's end, stops it. Last:
    // stopped before the rest goes.
    std::jthread worker_;

signals:
    void Chosen(const QString& name, bool fromCatalogue);
    void RefreshAsked();
};
