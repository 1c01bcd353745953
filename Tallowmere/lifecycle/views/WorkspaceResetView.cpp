#include "lifecycle/views/WorkspaceResetView.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "lifecycle/Backups.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

QLabel* caption(const QString& name, QWidget* parent)
{
    QLabel* label = kit::textLabel(name, QString(), OfficeFonts::system(10), OfficeColors::orange(), parent, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

void showCaption(QLabel* label, const std::optional<QString>& text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

bool busy(const OfficeStore& store)
{
    return store.hasActiveJobs() || accounts::hasLoginInProgress(store);
}

// Why a reset or restore waits, in the owner's words; empty while nothing holds it back.
QString busyReason(const OfficeStore& store)
{
    if (store.hasActiveJobs())
        return u"Wait until the running tasks are finished."_s;
    if (accounts::hasLoginInProgress(store))
        return u"Finish or cancel the sign-in in progress first."_s;
    return {};
}

// Calls `refresh` whenever what `busy` reads may have changed: the document, a sign-in, or the
// runtime's tick, which follows running work.
void followWork(OfficeStore& store, QObject* context, const std::function<void()>& refresh)
{
    QObject::connect(&store, &OfficeStore::changed, context, refresh);
    QObject::connect(&accounts::status(store), &AccountStatus::changed, context, refresh);
    QObject::connect(&runtime::status(store), &RuntimeStatus::changed, context, refresh);
}

std::optional<QString> chooseBackupFile(QWidget* parent, const QString& folder)
{
    const QStringList chosen = FolderPicker::choose({.kind = FolderPicker::Kind::backups,
                                                     .choice = FolderPicker::Choice::file,
                                                     .nameFilter = u"Company backups (*.json)"_s,
                                                     .start = folder},
                                                    parent);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace

WorkspaceResetSheet::WorkspaceResetSheet(OfficeStore& store, ResetScope scope, QWidget* parent)
    : QDialog(parent), store_(store), scope_(std::move(scope))
{
    setObjectName(u"workspaceResetSheet"_s);
    OfficeSheetFrame::dress(*this, tr("Company & backups"), 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    QString title;
    QString explanation;
    if (scope_.office) {
        title = tr("Start %1 from scratch?").arg(scope_.office->name);
        explanation = tr("This local office gets a fresh managing director setup and an empty workspace. Its existing "
                         "agents, tasks, sessions and shared rules are saved in a company backup, then removed from the "
                         "active office. Connected remote offices, accounts and existing files stay intact.");
    } else {
        const QString company = store_.state().preferences.value_or(OfficePreferences{}).companyName.value_or(tr("Your company"));
        title = tr("Reset %1?").arg(company);
        explanation = tr("Offices, agents, messages, tasks and company rules will be removed from the active company. A "
                         "local backup lets you restore them. Queued tasks will not start. External OpenClaw instances "
                         "are not changed.");
    }
    QLabel* heading = kit::textLabel(u"resetTitle"_s, title, OfficeFonts::system(17, QFont::DemiBold), QColor(), this, true);
    column->addWidget(heading);
    auto* text = new SpacedLabel(OfficeFonts::system(13), OfficeColors::muted(), 4, this);
    text->setObjectName(u"resetExplanation"_s);
    text->setText(explanation);
    column->addWidget(text);

    confirmation_ = new QLineEdit(this);
    confirmation_->setObjectName(u"resetConfirmation"_s);
    confirmation_->setPlaceholderText(tr("Type RESET to confirm"));
    confirmation_->setAccessibleName(tr("Type RESET to confirm"));
    column->addWidget(new OfficeFieldSurface(confirmation_, this));

    issue_ = caption(u"resetSheetIssue"_s, this);
    column->addWidget(issue_);

    reset_ = new OfficePrimaryButton(tr("Back up & reset"), this);
    reset_->setObjectName(u"confirmReset"_s);
    OfficeSheetFrame::addButtons(*this, *column, *reset_, true);
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        if (canReset())
            Q_EMIT resetRequested();
    });
    connect(confirmation_, &QLineEdit::textChanged, this, &WorkspaceResetSheet::refresh);
    followWork(store_, this, [this] { refresh(); });
    refresh();
    OfficeSheetFrame::fitHeight(*this, 480);
}

bool WorkspaceResetSheet::canReset() const
{
    return confirmation_->text() == u"RESET" && !busy(store_);
}

void WorkspaceResetSheet::showIssue(const std::optional<QString>& issue)
{
    showCaption(issue_, issue);
    OfficeSheetFrame::fitHeight(*this, 480);
}

void WorkspaceResetSheet::refresh()
{
    kit::setEnabledOr(reset_, canReset()                        ? QString()
                              : !busyReason(store_).isEmpty()   ? busyReason(store_)
                                                                : u"Type RESET to confirm first."_s);
}

WorkspaceResetView::WorkspaceResetView(OfficeStore& store, std::optional<Office> office, QWidget* parent)
    : QWidget(parent), store_(store), office_(std::move(office)), choose_(&chooseBackupFile)
{
    setObjectName(u"workspaceReset"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(kit::textLabel(u"workspaceResetTitle"_s, tr("Company & backups"),
                                     OfficeFonts::system(13, QFont::DemiBold), QColor(), this));
    auto* description = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 4, this);
    description->setObjectName(u"workspaceResetDescription"_s);
    description->setText(tr("Start with a new team. Your current company is backed up before the reset. Project files "
                            "and provider sign-ins are preserved."));
    column->addWidget(description);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    resetOffice_ = new OfficeQuietButton(tr("Set up this office from scratch …"), false, this);
    resetOffice_->setObjectName(u"resetOffice"_s);
    resetCompany_ = new OfficeQuietButton(tr("Reset company …"), false, this);
    resetCompany_->setObjectName(u"resetCompany"_s);
    restore_ = new OfficeQuietButton(tr("Restore backup …"), false, this);
    restore_->setObjectName(u"restoreStoreBackup"_s);
    openFolder_ = new OfficeQuietButton(QString(), false, this);
    openFolder_->setObjectName(u"openBackupsFolder"_s);
    openFolder_->setSymbol(u"folder"_s);
    openFolder_->setToolTip(tr("Open backups in the file manager"));
    openFolder_->setAccessibleName(tr("Open backups in the file manager"));
    for (QWidget* button : {static_cast<QWidget*>(resetOffice_), static_cast<QWidget*>(resetCompany_),
                            static_cast<QWidget*>(restore_), static_cast<QWidget*>(openFolder_)})
        row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    issueLabel_ = caption(u"workspaceResetIssue"_s, this);
    column->addWidget(issueLabel_);

    connect(resetOffice_, &QAbstractButton::clicked, this, [this] {
        if (office_ && office_->isLocal())
            openSheet({office_});
    });
    connect(resetCompany_, &QAbstractButton::clicked, this, [this] { openSheet({}); });
    connect(restore_, &QAbstractButton::clicked, this, &WorkspaceResetView::restoreBackup);
    connect(openFolder_, &QAbstractButton::clicked, this, &WorkspaceResetView::openBackupsFolder);
    followWork(store_, this, [this] { refresh(); });
    refresh();
}

void WorkspaceResetView::setOffice(std::optional<Office> office)
{
    office_ = std::move(office);
    refresh();
}

void WorkspaceResetView::setChooseFile(ChooseFile choose)
{
    choose_ = std::move(choose);
}

QString WorkspaceResetView::backupsFolder() const
{
    return QFileInfo(store_.file()).absolutePath() + u"/Backups"_s;
}

bool WorkspaceResetView::workUnderWay() const
{
    return busy(store_);
}

void WorkspaceResetView::refresh()
{
    resetOffice_->setVisible(office_ && office_->isLocal());
    const QString held = busyReason(store_);
    kit::setEnabledOr(resetOffice_, held);
    kit::setEnabledOr(resetCompany_, held);
    kit::setEnabledOr(restore_, held);
}

void WorkspaceResetView::setIssue(std::optional<QString> issue)
{
    issue_ = std::move(issue);
    showCaption(issueLabel_, issue_);
    if (sheet_)
        sheet_->showIssue(issue_);
}

WorkspaceResetView::~WorkspaceResetView()
{
    delete sheet_;
}

void WorkspaceResetView::openSheet(ResetScope scope)
{
    delete sheet_;
    // Every opening starts with an empty confirmation.
    sheet_ = new WorkspaceResetSheet(store_, std::move(scope), this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->showIssue(issue_);
    connect(sheet_, &WorkspaceResetSheet::resetRequested, this, &WorkspaceResetView::resetConfirmed);
    connect(sheet_, &QObject::destroyed, this, [this, sheet = sheet_] {
        if (sheet_ == sheet)
            sheet_ = nullptr;
    });
    sheet_->open();
}

void WorkspaceResetView::resetConfirmed()
{
    if (!sheet_)
        return;
    const ResetScope scope = sheet_->scope();
    whenFinished(this, scope.office ? lifecycle::resetLocalOffice(store_, scope.office->id) : lifecycle::resetWorkspace(store_),
                 [](WorkspaceResetView& view, const Expected<QString>& reset) {
                     if (!reset) {
                         view.setIssue(reset.error().localizedDescription());
                         return;
                     }
                     view.setIssue(std::nullopt);
                     if (view.sheet_)
                         view.sheet_->close();
                 });
}

void WorkspaceResetView::restoreBackup()
{
    const std::optional<QString> file = choose_ ? choose_(window(), backupsFolder()) : std::nullopt;
    if (!file || file->isEmpty())
        return;
    whenFinished(this, lifecycle::restoreWorkspace(store_, *file), [](WorkspaceResetView& view, const Expected<void>& restored) {
        view.setIssue(restored ? std::nullopt : std::optional<QString>(restored.error().localizedDescription()));
    });
}

void WorkspaceResetView::openBackupsFolder()
{
    if (store_.hooks.revealFolder)
        store_.hooks.revealFolder(backupsFolder());
}

} // namespace lnh
