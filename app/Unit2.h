// The manual coordinates dialog: right ascension and declination in degrees
// and a name, written into the main window's state while they are typed.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

// What the dialog changes in the window that opens it, as it is typed.
class TManualTarget {
public:
    // A right ascension or declination that can be taken, in radians.
    virtual void ManualRa(double radians) = 0;
    virtual void ManualDec(double radians) = 0;
    // The name, Latin-1.
    virtual void ManualName(const std::string& latin1) = 0;
    // Restore: kelvo.cfg read again (the Sun at its default place).
    virtual void ManualRestore() = 0;

protected:
    ~TManualTarget() = default;
};

class TManual : public QDialog {
    Q_OBJECT
public:
    // target: the window whose source the dialog sets (null: none).
    TManual(TManualTarget* target, QWidget* parent);
    QLabel *Label1, *Label2, *Label3;  // captions of the three boxes
    QLineEdit* Edit1;       // right ascension, degrees, written to the state as typed
    QLineEdit* Edit2;       // declination, degrees, written to the state as typed
    QLineEdit* Edit3;       // source name (also the dialog's title)
    QPushButton* BitBtn1;   // OK: takes the three boxes
    QPushButton* BitBtn2;   // Restore: re-reads kelvo.cfg (the Sun at its default place)
    QCheckBox* Galactic;    // the boxes take galactic l and b (degrees) instead
    QFrame* Bevel1;         // etched frame round the boxes
    // The dialog's result when closed by Restore.
    static constexpr int ResultAll = 2;

public slots:
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void GalacticClick();
    void FormClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TManualTarget* target_;
    // The place of both boxes (ICRS, radians) when both can be taken.
    bool Place(double& ra, double& dec) const;
    void TakeGalactic();
};

extern TManual* Manual;
