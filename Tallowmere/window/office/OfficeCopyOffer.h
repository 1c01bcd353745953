#pragma once

// The offer shown above the page when the office opened without a task while a copy beside its
// saved data holds the owner's tasks: the office may have been lost in a save, or started afresh
// after that. The owner restores the copy or keeps the office as it is; nothing is replaced unseen.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace lnh {

class OfficeStore;
class OfficeQuietButton;
class OfficePrimaryButton;

// The row of a warning above the page: its margins and the warning symbol first; the caller adds
// the rest.
QHBoxLayout* warningRow(QWidget* banner);

class OfficeCopyOffer : public QWidget {
    Q_OBJECT

public:
    explicit OfficeCopyOffer(OfficeStore& store, QWidget* parent = nullptr);

    // Shows the store's copy, or hides when there is none.
    void refresh();

private:
    void restore();
    // Restores the copy at `path`; the offer shows what came of it, unless it went with the old
    // window content.
    static QCoro::Task<> restoreCopy(QPointer<OfficeStore> store, QPointer<OfficeCopyOffer> self, QString path);

    OfficeStore& store_;
    QLabel* text_ = nullptr;
    QLabel* issue_ = nullptr;
    OfficePrimaryButton* restore_ = nullptr;
    OfficeQuietButton* keep_ = nullptr;
};

} // namespace lnh
