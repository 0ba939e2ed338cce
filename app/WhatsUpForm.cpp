/*
 * Fills and shows the "what's up" table. Fill starts a worker thread that computes the rows from
 * copies of the observation state and the catalogue. A queued call hands those rows back to the
 * window's thread, and SetRows stores them with a formatter for event times. Show rebuilds the
 * table from the stored rows on each refill and on each change of the find box. It applies the
 * up-only and name filters, keeps at most Shown rows and sorts by the heading's indicator. A
 * request counter lets only the newest Fill reach the table. The Lowest value also feeds the rule
 * of the next Fill, so the up-only filter stays consistent with it.
 */
#include "WhatsUpForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>

#include "Icon.h"
#include "Instants.h"
#include "VectorState.h"

namespace {

// A cell sorted by its number (UserRole), shown as text.
class NumberCell : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Two cells that both hold a number compare by it; otherwise the text order of the base class
    // applies.
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant a = data(Qt::UserRole), b = other.data(Qt::UserRole);
        if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
        return QTableWidgetItem::operator<(other);
    }
};

// The number sorts and the text shows. A missing event uses 1e9, which sorts after any Julian Date
// (about 2.46e6), and a missing transit elevation uses -1e9, which sorts below every real one.
QTableWidgetItem* Cell(double value, const QString& text) {
    auto* item = new NumberCell(text);
    item->setData(Qt::UserRole, value);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

TWhatsUpForm::TWhatsUpForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("What's up");
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    UpOnly = new QCheckBox("Only those up at or above", this);
    LowestBox = new QDoubleSpinBox(this);
    LowestBox->setRange(-90.0, 90.0);
    LowestBox->setDecimals(1);
    LowestBox->setSuffix("\u00b0");
    LowestBox->setValue(15.0);
    RefreshButton = new QPushButton("Refresh", this);
    FindBox = new QLineEdit(this);
    FindBox->setPlaceholderText("Find a source");
    FindBox->setClearButtonEnabled(true);
    controls->addWidget(UpOnly);
    controls->addWidget(LowestBox);
    controls->addStretch();
    controls->addWidget(FindBox);
    controls->addWidget(RefreshButton);
    layout->addLayout(controls);
    Table = new QTableWidget(0, 8, this);
    Table->setHorizontalHeaderLabels(
        {"Source", "Az", "El", "Next rise", "Next set", "Transit", "at El", "Sun"});
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    // Elevation is column 2, so a first fill lists the highest sources first; a click on another
    // heading changes the order for later fills.
    Table->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);  // the highest first
    Table->horizontalHeader()->setSortIndicatorShown(true);
    Table->setToolTip("Double click: the source becomes the main window's. Click a heading to "
                      "sort.\nTimes on the window's clock; +1: the next day.");
    layout->addWidget(Table);
    resize(720, 480);
    // Column 0 carries the source's FromCatalogue flag in UserRole, which Chosen passes on with
    // the name.
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* name = Table->item(row, 0);
        if (name) emit Chosen(name->text(), name->data(Qt::UserRole).toBool());
    });
    connect(RefreshButton, &QPushButton::clicked, this, &TWhatsUpForm::RefreshAsked);
    // Ticking the box or finishing an edit of the lowest elevation asks the owner to Fill again,
    // because the elevation enters the computation's rule. The find box only filters the rows
    // already held.
    connect(UpOnly, &QCheckBox::toggled, this, &TWhatsUpForm::RefreshAsked);
    connect(LowestBox, &QDoubleSpinBox::editingFinished, this, &TWhatsUpForm::RefreshAsked);
    connect(FindBox, &QLineEdit::textChanged, this, &TWhatsUpForm::Show);
}

std::optional<double> TWhatsUpForm::Lowest() const {
    // An unticked box means no filter, whatever the spin box holds.
    if (!UpOnly->isChecked()) return std::nullopt;
    return LowestBox->value();
}

void TWhatsUpForm::Computing(const QString& caption, std::size_t count) {
    // The English locale groups thousands, so 12345 shows as "12,345".
    setWindowTitle(QString("What's up at %1: computing %2 sources\u2026")
                       .arg(caption, QLocale(QLocale::English).toString(qulonglong{count})));
}

void TWhatsUpForm::SetRows(std::vector<kelvo::WhatsUpRow> rows, const QString& caption,
                           const std::function<QString(const std::optional<double>&)>& when) {
    rows_ = std::move(rows);
    caption_ = caption;
    when_ = when;
    Show();
}

void TWhatsUpForm::Show() {
    const QString find = FindBox->text().trimmed();
    std::vector<const kelvo::WhatsUpRow*> matching;
    std::size_t more = 0;
    for (const kelvo::WhatsUpRow& r : rows_) {
        // The filter uses each row's Up flag from the computation, not the box's current value.
        if (Lowest() && !r.Up) continue;
        if (!find.isEmpty() && !QString::fromStdString(r.Name).contains(find, Qt::CaseInsensitive))
            continue;
        // The first Shown matches in the rows' order are kept and the rest only counted. With 5000
        // matches the title reads "the first 2,000 of 5,000".
        if (matching.size() < Shown)
            matching.push_back(&r);
        else
            ++more;
    }
    const QLocale english(QLocale::English);
    setWindowTitle("What's up at " + caption_ +
                   (more ? QString(" (the first %1 of %2 by elevation: find narrows)")
                               .arg(english.toString(Shown),
                                    english.toString(qulonglong{matching.size() + more}))
                         : QString()));
    // With sorting on, the table would re-sort after each setItem and rows would move under the
    // index i being filled.
    Table->setSortingEnabled(false);
    // Clearing to zero rows first drops every item of the previous fill.
    Table->setRowCount(0);
    Table->setRowCount(static_cast<int>(matching.size()));
    for (int i = 0; i < static_cast<int>(matching.size()); ++i) {
        const kelvo::WhatsUpRow& r = *matching[i];
        auto* name = new QTableWidgetItem(QString::fromStdString(r.Name));
        // A source that is not up keeps its row but is greyed.
        name->setData(Qt::UserRole, r.FromCatalogue);
        if (!r.Up) name->setForeground(Qt::gray);
        Table->setItem(i, 0, name);
        Table->setItem(i, 1, Cell(r.AzimuthDeg, QString::asprintf("%.2f\u00b0", r.AzimuthDeg)));
        Table->setItem(i, 2, Cell(r.ElevationDeg, QString::asprintf("%+.2f\u00b0", r.ElevationDeg)));
        const std::optional<double> events[] = {r.RiseUt, r.SetUt, r.TransitUt};
        for (int k = 0; k < 3; ++k)
            Table->setItem(i, 3 + k, Cell(events[k].value_or(1e9), when_(events[k])));
        Table->setItem(i, 6, r.TransitUt ? Cell(r.TransitElevationDeg,
                                                QString::asprintf("%+.1f\u00b0", r.TransitElevationDeg))
                                         : Cell(-1e9, "-"));
        Table->setItem(i, 7, Cell(r.SunDistanceDeg, QString::asprintf("%.1f\u00b0", r.SunDistanceDeg)));
    }
    // Sorted as the heading shows (the observer's last click, else by
    // elevation, highest first).
    Table->setSortingEnabled(true);
    const QHeaderView* header = Table->horizontalHeader();
    // The table is re-sorted once by the section and order the heading shows, so a refill keeps
    // the observer's last choice.
    Table->sortItems(header->sortIndicatorSection(), header->sortIndicatorOrder());
    Table->resizeColumnsToContents();
}

void TWhatsUpForm::Fill(const kelvo::ObservationState& source, const kelvo::Catalogue& catalogue,
                        const kelvo::ClockReading& now, bool planning) {
    using namespace kelvo;
    // The clock reading becomes UT through the source state's zone before the copy is made.
    const double ut = UtOfClock(source, now);
    EventRule rule;
    rule.MinElevationDeg = Lowest();
    const QString caption =
        QString::fromStdString(ReadingText(now)) + (planning ? " (planning)" : "");
    // The title shows the computation as started before the worker runs, with the catalogue's
    // source count.
    Computing(caption, KnownSourceCount(catalogue));
    // The list is made on a thread of its own from copies, and handed to
    // the window's thread when done; a newer request stops an older one.
    const unsigned request = ++request_;
    // One copy of the state, shared by the worker and the event texts
    // (kept for the find box).
    auto state = std::make_shared<ObservationState>(source);
    // Terms loaded on the worker report nothing through this copy.
    state->Terms.Report = [](const std::vector<std::string_view>&) {};  // the window reports them
    // Assigning a new std::jthread asks the previous worker to stop and joins it before this one
    // starts. The catalogue is captured by value, so the worker never reads the caller's copy.
    worker_ = std::jthread([this, request, caption, ut, rule, state,
                            catalogue](std::stop_token stop) {
        ClearUpperVectorState();
        std::vector<WhatsUpRow> rows = WhatsUp(*state, catalogue, ut, rule, stop);
        // A stopped computation delivers nothing.
        if (stop.stop_requested()) return;
        // The queued call runs the lambda on the window's thread, where the table may be touched.
        QMetaObject::invokeMethod(
            this,
            [this, request, caption, ut, state, rows = std::move(rows)]() mutable {
                if (request != request_) return;
                // The formatter captures the state and the instant, so the times stay relative to
                // the instant that was computed.
                SetRows(std::move(rows), caption, [state, ut](const std::optional<double>& event) {
                    return QString::fromStdString(NextEventText(*state, event, ut));
                });
            },
            Qt::QueuedConnection);
    });
}
