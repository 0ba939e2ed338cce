/*
 * Builds the problems window: an explanation, a word-wrapped list and a Close button in a vertical
 * layout, with the list taking any spare height. SetProblems replaces the list's contents.
 */
#include "ProblemList.h"

#include <QStyle>
#include <QVBoxLayout>

#include "Fonts.h"
#include "Icon.h"

TProblemList::TProblemList(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("kelvo: problems in the station's files");
    setWindowIcon(ProgramIcon());
    setFont(WindowFont(11));
    Label1 = new QLabel(
        "The program runs on with the values below. Mend the station's files and start it again; "
        "a session file: mend it and open it again (Session, Open).", this);
    Label1->setWordWrap(true);
    ListBox1 = new QListWidget(this);
    ListBox1->setFont(FixedFont(12));
    ListBox1->setWordWrap(true);
    BitBtn1 = new QPushButton("&Close", this);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Close only hides the window, so a later SetProblems can refill it.
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);
    resize(640, 220);
}

void TProblemList::SetProblems(const QStringList& problems) {
    ListBox1->clear();
    ListBox1->addItems(problems);
    // An empty list hides the window. A non-empty list does not show it here; only the contents
    // change.
    if (problems.isEmpty()) hide();
}
