#include "window/office/OfficeCopyOffer.h"

#include "lifecycle/Backups.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace lnh {

QHBoxLayout* warningRow(QWidget* banner)
{
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* icon = new QLabel(banner);
    icon->setPixmap(OfficeIcons::pixmap(QStringLiteral("exclamationmark.triangle"), OfficeColors::orange(), 14,
                                        banner->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    return row;
}

OfficeCopyOffer::OfficeCopyOffer(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    setObjectName(QStringLiteral("officeCopyOffer"));
    QHBoxLayout* row = warningRow(this);

    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("officeCopyText"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    words->addWidget(text_);
    issue_ = new QLabel(this);
    issue_->setObjectName(QStringLiteral("officeCopyIssue"));
    issue_->setWordWrap(true);
    QPalette orange = issue_->palette();
    orange.setColor(QPalette::WindowText, OfficeColors::orange());
    issue_->setPalette(orange);
    issue_->hide();
    words->addWidget(issue_);
    row->addLayout(words, 1);

    restore_ = new OfficePrimaryButton(QStringLiteral("Restore copy"), this);
    restore_->setObjectName(QStringLiteral("restoreOfficeCopy"));
    keep_ = new OfficeQuietButton(QStringLiteral("Keep this office"), false, this);
    keep_->setObjectName(QStringLiteral("keepOfficeAsIs"));
    row->addWidget(restore_, 0, Qt::AlignTop);
    row->addWidget(keep_, 0, Qt::AlignTop);
    connect(restore_, &QPushButton::clicked, this, &OfficeCopyOffer::restore);
    // The copy stays where it is, and pruning the copies beside the file keeps it.
    connect(keep_, &QPushButton::clicked, this, [this] { store_.officeCopy.set(std::nullopt); });
    refresh();
}

void OfficeCopyOffer::refresh()
{
    const std::optional<OfficeStore::OfficeCopy>& copy = store_.officeCopy();
    setVisible(copy.has_value());
    if (!copy) {
        issue_->hide();
        return;
    }
    text_->setText(QStringLiteral("This office holds no tasks, but a copy of your saved data beside “%1” holds %2: “%3”. "
                                  "Restore the copy to continue where you left off (its offices start paused), or keep "
                                  "this office as it is.")
                       .arg(QFileInfo(store_.file()).fileName(),
                            copy->tasks == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(copy->tasks),
                            QDir::toNativeSeparators(copy->path)));
}

void OfficeCopyOffer::restore()
{
    const std::optional<OfficeStore::OfficeCopy> copy = store_.officeCopy();
    if (!copy)
        return;
    // A restored company renews the window's content, this offer with it.
    restoreCopy(&store_, this, copy->path);
}

QCoro::Task<> OfficeCopyOffer::restoreCopy(QPointer<OfficeStore> store, QPointer<OfficeCopyOffer> self, QString path)
{
    const auto restored = co_await lifecycle::restoreWorkspace(*store, path);
    if (restored && store)
        store->officeCopy.set(std::nullopt);
    if (!self)
        co_return;
    self->issue_->setVisible(!restored);
    if (!restored)
        self->issue_->setText(QStringLiteral("The copy could not be restored. ") + restored.error().localizedDescription());
}

} // namespace lnh
