#include "lifecycle/views/WelcomeView.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupAccountsPage.h"
#include "lifecycle/views/SetupBlocks.h"
#include "lifecycle/views/SetupDirectorPage.h"
#include "lifecycle/views/SetupOfficePage.h"
#include "lifecycle/views/SetupReadyPage.h"
#include "lifecycle/views/SetupWorkspacePage.h"
#include "model/AgentNaming.h"
#include "model/Text.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lnh {

namespace {

const QColor sheetBackground(25, 25, 27);
const QColor currentTitle(240, 231, 210);
const QColor currentBadgeText(48, 39, 25);

// A 1-point separator in the line colour.
QWidget* separator(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    OfficeColors::fillBackground(line, OfficeColors::withAlpha(OfficeColors::line(), 0.7));
    return line;
}

// A page chip of the header: a numbered badge (a checkmark once passed) and the page's title, on
// a faint accent card while it is the current page.
class StepChip : public SetupCardButton {
public:
    StepChip(int index, const QString& title, QWidget* parent) : SetupCardButton(parent), index_(index), title_(title)
    {
        setObjectName(QStringLiteral("setupStep%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(39);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("%1, step %2 of %3").arg(title).arg(index + 1).arg(WelcomeView::pageCount));
    }

    void setCurrent(qint64 current)
    {
        current_ = current;
        update();
    }
    bool isCurrent() const { return current_ == index_; }

    QSize sizeHint() const override
    {
        const QFont font = OfficeFonts::system(11.5, QFont::DemiBold);
        return {10 + 23 + 8 + QFontMetrics(font).horizontalAdvance(title_) + 10, 39};
    }
    QSize minimumSizeHint() const override { return {10 + 23 + 10, 39}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool current = isCurrent();
        painter.setPen(Qt::NoPen);
        if (current) {
            painter.setBrush(OfficeColors::withAlpha(OfficeColors::mint(), 0.075));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }

        const QRectF badge(10, (height() - 23) / 2.0, 23, 23);
        painter.setBrush(current ? OfficeColors::mint() : QColor(255, 255, 255, qRound(0.055 * 255)));
        painter.drawEllipse(badge);
        const QColor badgeText = current ? currentBadgeText : OfficeColors::muted();
        if (index_ < current_) {
            const QPixmap check = OfficeIcons::pixmap(QStringLiteral("checkmark"), badgeText, 9, devicePixelRatioF());
            const QSizeF size = QSizeF(check.size()) / check.devicePixelRatio();
            painter.drawPixmap(QRectF(badge.center() - QPointF(size.width() / 2, size.height() / 2), size), check,
                               QRectF(check.rect()));
        } else {
            QFont number = OfficeFonts::system(10, QFont::DemiBold);
            number.setFamily(QStringLiteral("monospace"));
            number.setStyleHint(QFont::Monospace);
            painter.setFont(number);
            painter.setPen(badgeText);
            painter.drawText(badge, Qt::AlignCenter, QString::number(index_ + 1));
        }

        const QFont font = OfficeFonts::system(11.5, current ? QFont::DemiBold : QFont::Medium);
        painter.setFont(font);
        painter.setPen(current ? currentTitle : OfficeColors::muted());
        const QRectF text(badge.right() + 8, 0, width() - badge.right() - 8 - 10, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(title_, Qt::ElideRight, int(text.width())));
    }

private:
    int index_;
    QString title_;
    qint64 current_ = 0;
};

qint64 clampedStep(qint64 step)
{
    return std::clamp<qint64>(step, 0, WelcomeView::pageCount - 1);
}

// The page of a step; any step past the director's is the last page.
int pageIndex(qint64 step)
{
    return step >= 0 && step <= 3 ? int(step) : WelcomeView::pageCount - 1;
}

// Whether the director may lead with the draft's model: a named or recommended one, or, for an
// account whose tool lists no models, the tool's own default behind an empty model.
bool hasDirectorModel(const OfficeStore& store, const CompanySetupDraft& draft)
{
    return !lifecycle::effectiveModel(store, draft).isEmpty() || accounts::usesToolDefaultModel(store, draft.provider);
}

} // namespace

QStringList WelcomeView::steps()
{
    return {tr("Accounts"), tr("Workspace"), tr("Office"), tr("Director"), tr("Ready")};
}

QString WelcomeView::heading(qint64 step)
{
    switch (clampedStep(step)) {
    case 0:
        return tr("Connect your accounts.");
    case 1:
        return tr("Give your office a home.");
    case 2:
        return tr("Choose your surroundings.");
    case 3:
        return tr("Meet your managing director.");
    default:
        return tr("Your office is ready.");
    }
}

QString WelcomeView::sentence(qint64 step, bool firstSetup)
{
    switch (clampedStep(step)) {
    case 0:
        return tr("Bring a subscription you already use. One connected account is enough to begin.");
    case 1:
        return tr("A name for your team and a place for its work. You can add individual projects after setup.");
    case 2:
        return tr("Pick an interior for this office. It grows with your team, and you can change it later.");
    case 3:
        return tr("Start with one person who coordinates the work, hires specialists and brings their results "
                  "together.");
    default:
        return firstSetup ? tr("One director to start. The rest of the team joins when the work calls for it.")
                          : tr("Review the changes before returning to your team.");
    }
}

int WelcomeView::pageSpacing(qint64 step)
{
    switch (clampedStep(step)) {
    case 0:
        return 15;
    case 2:
        return 16;
    default:
        return 20;
    }
}

QSize WelcomeView::sheetSize(const std::optional<QRect>& available)
{
    if (!available)
        return {900, 690};
    return {std::min(available->width() - 64, 900), std::min(available->height() - 88, 690)};
}

bool WelcomeView::targetExists(const OfficeStore& store, const CompanySetupDraft& draft)
{
    const QList<Office>& offices = store.state().offices;
    return std::any_of(offices.cbegin(), offices.cend(), [&](const Office& office) {
        return office.id == draft.officeID && office.isLocal();
    });
}

bool WelcomeView::signedIn(const OfficeStore& store, const QString& accountID)
{
    return accounts::status(store).login().value(accountID, AccountStatus::LoginBadge::signedOut)
        == AccountStatus::LoginBadge::signedIn;
}

bool WelcomeView::canAdvance(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (!targetExists(store, draft))
        return false;
    switch (draft.step) {
    case 0:
        return lifecycle::accountsConnected(store);
    case 1:
        return !text::isBlank(draft.company) && !text::exceedsCharacters(draft.company, 60)
            && !text::exceedsCharacters(draft.owner, 80) && !text::exceedsCharacters(draft.purpose, 2000);
    case 2:
        return true;
    case 3:
        return AgentNaming::isPersonal(draft.leadName) && signedIn(store, draft.provider)
            && !text::exceedsCharacters(draft.mandate, 6000) && hasDirectorModel(store, draft)
            && !text::exceedsCharacters(draft.model, 150);
    default:
        return !draft.validationIssue() && signedIn(store, draft.provider) && hasDirectorModel(store, draft)
            && lifecycle::canConfigureCompany(store);
    }
}

QString WelcomeView::advanceRefusal(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (accounts::hasLoginInProgress(store))
        return tr("Finish signing in to continue.");
    if (canAdvance(store, draft))
        return {};
    if (!targetExists(store, draft))
        return tr("The office of this setup is no longer there.");
    if (draft.step == 0)
        return tr("Connect an account to continue.");
    if (const std::optional<QString> issue = draft.validationIssue())
        return *issue;
    if (!signedIn(store, draft.provider))
        return tr("Sign in to the director's account to continue.");
    if (!hasDirectorModel(store, draft))
        return tr("Choose a model for the director to continue.");
    return tr("Finish current tasks before applying setup.");
}

QString WelcomeView::status(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (accounts::hasLoginInProgress(store))
        return tr("Finish signing in to continue.");
    if (draft.step == 0)
        return lifecycle::accountsConnected(store) ? tr("Your draft stays on this computer.") : tr("Connect an account to continue.");
    if (draft.step == 4)
        return lifecycle::canConfigureCompany(store) ? tr("You can adjust these settings later.")
                                                     : tr("Finish current tasks before applying setup.");
    return tr("Your draft stays on this computer.");
}

WelcomeView::WelcomeView(OfficeStore& store, bool allowsCancel, std::optional<QUuid> officeID, Completed onCompleted,
                         QWidget* parent)
    : QDialog(parent), store_(store), allowsCancel_(allowsCancel), officeID_(std::move(officeID)),
      onCompleted_(std::move(onCompleted)), draft_(new CompanySetupDraftModel({}, this))
{
    setObjectName(QStringLiteral("companySetup"));
    setWindowTitle(tr("Company setup"));
    // The owner does not dismiss the setup, so its frame offers no close button (nor buttons to
    // shrink or widen a sheet of a fixed size) where the window manager follows the hints.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::WindowModal);
    setPalette(office::darkPalette(palette()));
    OfficeColors::fillBackground(this, sheetBackground);
    const QScreen* screen = QGuiApplication::primaryScreen();
    setFixedSize(sheetSize(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    preparing_ = kit::textLabel(QStringLiteral("setupPreparing"), OfficeFonts::system(12), OfficeColors::muted(), this);
    preparing_->setText(tr("Preparing your office…"));
    preparing_->setAlignment(Qt::AlignCenter);
    outer->addWidget(preparing_, 1);

    content_ = new QWidget(this);
    content_->hide();
    outer->addWidget(content_, 1);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildHeader());
    column->addWidget(separator(content_));
    column->addWidget(buildPageArea(), 1);
    column->addWidget(buildFooter());

    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    connect(draft_, &CompanySetupDraftModel::changed, this, &WelcomeView::draftChanged);
    // Sign-ins, catalogues, the queue and the document redraw the footer once per turn of events.
    const auto queueRefresh = [this] {
        if (refreshQueued_ || !loaded_)
            return;
        refreshQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    connect(&store_, &OfficeStore::changed, this, queueRefresh);
    connect(&accounts::status(store_), &AccountStatus::changed, this, queueRefresh);
    connect(&runtime::status(store_), &RuntimeStatus::changed, this, queueRefresh);
}

// The product line and the page chips.
QWidget* WelcomeView::buildHeader()
{
    auto* header = new QWidget(content_);
    OfficeColors::fillBackground(header, OfficeColors::withAlpha(OfficeColors::desk(), 0.5));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(32, 23, 32, 17);
    headerColumn->setSpacing(20);
    auto* productRow = new QHBoxLayout;
    productRow->setSpacing(10);
    productRow->addWidget(
        kit::symbolLabel(QStringLiteral("clock.arrow.circlepath"), OfficeColors::mint(), 19, header, 1));
    QFont productFont = OfficeFonts::system(14, QFont::DemiBold);
    productFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.25);
    auto* product = kit::textLabel(QStringLiteral("setupProduct"), productFont, Qt::white, header);
    product->setText(QStringLiteral("Lanternhall"));
    productRow->addWidget(product);
    productRow->addStretch(1);
    tagline_ = kit::textLabel(QStringLiteral("setupTagline"), OfficeFonts::system(11), OfficeColors::muted(), header);
    productRow->addWidget(tagline_);
    headerColumn->addLayout(productRow);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    const QStringList titles = steps();
    for (int index = 0; index < titles.size(); ++index) {
        auto* chip = new StepChip(index, titles.at(index), header);
        connect(chip, &QAbstractButton::clicked, this, [this, index] { chooseStep(index); });
        chips_.append(chip);
        chipRow->addWidget(chip, 1);
    }
    headerColumn->addLayout(chipRow);
    return header;
}

// The page under its heading, scrolled.
QScrollArea* WelcomeView::buildPageArea()
{
    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName(QStringLiteral("setupScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget(scroll_);
    OfficeColors::fillBackground(scrolled, sheetBackground);
    auto* across = new QHBoxLayout(scrolled);
    across->setContentsMargins(34, 28, 34, 30);
    auto* pageHolder = new QWidget(scrolled);
    pageHolder->setMaximumWidth(760 - 2 * 34);
    auto* body = new QVBoxLayout(pageHolder);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(25);
    auto* headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(10);
    QFont titleFont = OfficeFonts::system(30, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    headingTitle_ = kit::textLabel(QStringLiteral("setupHeading"), titleFont, Qt::white, pageHolder);
    headingColumn->addWidget(headingTitle_);
    headingSentence_ = new SpacedLabel(OfficeFonts::system(13), OfficeColors::muted(), 4, pageHolder);
    headingSentence_->setObjectName(QStringLiteral("setupSentence"));
    headingSentence_->setMaximumWidth(650);
    headingColumn->addWidget(headingSentence_);
    body->addLayout(headingColumn);
    pageColumn_ = new QVBoxLayout;
    pageColumn_->setContentsMargins(0, 0, 0, 0);
    body->addLayout(pageColumn_);
    body->addStretch(1);
    across->addWidget(pageHolder, 1, Qt::AlignTop);
    across->addStretch(0);
    scroll_->setWidget(scrolled);
    return scroll_;
}

// The issue line, then Back, "Save for later", the status and the primary button.
QWidget* WelcomeView::buildFooter()
{
    auto* footer = new QWidget(content_);
    OfficeColors::fillBackground(footer, OfficeColors::withAlpha(OfficeColors::desk(), 0.5));
    auto* footerOuter = new QVBoxLayout(footer);
    footerOuter->setContentsMargins(0, 0, 0, 0);
    footerOuter->setSpacing(0);
    footerOuter->addWidget(separator(footer));
    auto* footerColumn = new QVBoxLayout;
    footerColumn->setContentsMargins(34, 17, 34, 17);
    footerColumn->setSpacing(12);
    issueRow_ = new QWidget(footer);
    issueRow_->setObjectName(QStringLiteral("setupIssue"));
    auto* issueLayout = new QHBoxLayout(issueRow_);
    issueLayout->setContentsMargins(0, 0, 0, 0);
    issueLayout->setSpacing(6);
    issueLayout->addWidget(
        kit::symbolLabel(QStringLiteral("exclamationmark.circle"), OfficeColors::orange(), 11, issueRow_, 1), 0,
        Qt::AlignTop);
    issueText_ = kit::textLabel(QStringLiteral("setupIssueText"), OfficeFonts::system(11), OfficeColors::orange(),
                                issueRow_);
    issueText_->setWordWrap(true);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueLayout->addWidget(issueText_, 1);
    footerColumn->addWidget(issueRow_);
    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(12);
    back_ = new OfficeQuietButton(tr("Back"), false, footer);
    back_->setObjectName(QStringLiteral("setupBack"));
    back_->setSymbol(QStringLiteral("chevron.left"));
    back_->setAutoDefault(false);
    connect(back_, &QAbstractButton::clicked, this, [this] { move(-1); });
    navigation->addWidget(back_);
    saveForLater_ = new OfficeQuietButton(tr("Save for later"), false, footer);
    saveForLater_->setObjectName(QStringLiteral("setupSaveForLater"));
    saveForLater_->setAutoDefault(false);
    saveForLater_->setVisible(allowsCancel_);
    connect(saveForLater_, &QAbstractButton::clicked, this, &WelcomeView::saveForLater);
    navigation->addWidget(saveForLater_);
    navigation->addSpacing(12);
    navigation->addStretch(1);
    statusText_ = kit::textLabel(QStringLiteral("setupStatus"), OfficeFonts::system(10.5), OfficeColors::muted(), footer);
    statusText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusText_->setWordWrap(true);
    statusText_->setMaximumWidth(260);
    navigation->addWidget(statusText_);
    primary_ = new OfficePrimaryButton(tr("Continue"), footer);
    primary_->setSymbol(QStringLiteral("arrow.right"));
    primary_->setDefault(true);
    connect(primary_, &QAbstractButton::clicked, this, &WelcomeView::advance);
    navigation->addWidget(primary_);
    footerColumn->addLayout(navigation);
    footerOuter->addLayout(footerColumn);
    return footer;
}

WelcomeView::~WelcomeView() = default;

const CompanySetupDraft& WelcomeView::draft() const
{
    return draft_->draft();
}

bool WelcomeView::firstSetup() const
{
    return lifecycle::needsWelcome(store_);
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The draft is fetched once the sheet stands, so that "Preparing your office…" shows first;
    // every showing checks the accounts again.
    if (loading_)
        return;
    loading_ = true;
    QMetaObject::invokeMethod(this, [this] { load(); }, Qt::QueuedConnection);
}

void WelcomeView::load()
{
    loading_ = false;
    if (!loaded_) {
        const CompanySetupDraft fetched = lifecycle::companySetupDraft(store_, officeID_);
        loaded_ = true;
        preparing_->hide();
        content_->show();
        if (fetched == draft_->draft())
            draftChanged(); // the holder tells only of a different draft; the first one is saved all the same
        else
            draft_->setDraft(fetched);
    }
    accounts::refreshProviders(store_);
}

void WelcomeView::draftChanged()
{
    if (!loaded_)
        return;
    issue_.reset();
    const CompanySetupDraft& current = draft();
    if (!applied_ && targetExists(store_, current))
        lifecycle::saveSetupDraft(store_, current);
    refresh();
}

void WelcomeView::setIssue(const std::optional<QString>& issue)
{
    issue_ = issue;
    refresh();
}

void WelcomeView::refresh()
{
    refreshQueued_ = false;
    if (!loaded_)
        return;
    const CompanySetupDraft& current = draft();
    const bool first = firstSetup();
    tagline_->setText(first ? tr("Make room for your team") : tr("Your office setup"));
    for (QAbstractButton* button : chips_) {
        auto* chip = static_cast<StepChip*>(button);
        const int index = int(chips_.indexOf(button));
        chip->setCurrent(current.step);
        kit::setEnabledOr(chip, index <= current.step ? QString() : tr("Continue from the step before to reach this one."));
        chip->setAccessibleDescription(chip->isCurrent() ? tr("Selected") : QString());
    }
    headingTitle_->setText(heading(current.step));
    headingSentence_->setText(sentence(current.step, first));
    if (shownStep_ != current.step)
        showPage();

    const QString issueLine = shownIssue();
    issueRow_->setVisible(!issueLine.isEmpty());
    issueText_->setText(issueLine);
    back_->setVisible(current.step >= 1);
    statusText_->setText(status(store_, current));
    const bool last = current.step >= pageCount - 1;
    primary_->setText(!last ? tr("Continue") : first ? tr("Open office") : tr("Save & open office"));
    primary_->setObjectName(last ? QStringLiteral("setupOpenOffice") : QStringLiteral("setupContinue"));
    primary_->setMinimumWidth(last ? 125 : 91);
    kit::setEnabledOr(primary_, advanceRefusal(store_, current));
}

void WelcomeView::showPage()
{
    const qint64 step = draft().step;
    shownStep_ = step;
    const int index = pageIndex(step);
    // A page, once made, lives while the sheet does, so that a group the owner unfolded stays
    // unfolded on the way back; the pages follow the draft themselves.
    if (!pages_[index]) {
        const auto clearIssue = [this] { setIssue(std::nullopt); };
        QWidget* made = nullptr;
        switch (index) {
        case 0:
            made = new SetupAccountsPage(store_, *draft_, {}, this);
            break;
        case 1:
            made = new SetupWorkspacePage(store_, *draft_, clearIssue, this);
            break;
        case 2:
            made = new SetupOfficePage(store_, *draft_, clearIssue, this);
            break;
        case 3:
            made = new SetupDirectorPage(store_, *draft_, clearIssue, this);
            break;
        default:
            made = new SetupReadyPage(store_, *draft_, clearIssue, this);
            break;
        }
        if (auto* column = qobject_cast<QBoxLayout*>(made->layout()))
            column->setSpacing(pageSpacing(index));
        pages_[index] = made;
        pageColumn_->addWidget(made);
    }
    for (int other = 0; other < pageCount; ++other) {
        if (pages_[other] && other != index)
            pages_[other]->hide();
    }
    page_ = pages_[index];
    page_->show();
    // Every page starts at its heading.
    scroll_->verticalScrollBar()->setValue(0);
}

QString WelcomeView::shownIssue() const
{
    if (!loaded_)
        return {};
    if (issue_)
        return *issue_;
    if (targetExists(store_, draft()))
        return store_.saveIssue().value_or(QString());
    return tr("This local office is no longer available. Close setup and choose an existing office.");
}

QString WelcomeView::shownStatus() const
{
    return statusText_->text();
}

QAbstractButton* WelcomeView::chip(int index) const
{
    return chips_.value(index);
}

void WelcomeView::move(int delta)
{
    if (loaded_) {
        CompanySetupDraft next = draft();
        next.step = std::clamp<qint64>(next.step + delta, 0, pageCount - 1);
        draft_->setDraft(next);
    }
    setIssue(std::nullopt);
}

void WelcomeView::chooseStep(int index)
{
    if (!loaded_ || index >= draft().step)
        return;
    CompanySetupDraft next = draft();
    next.step = index;
    draft_->setDraft(next);
    setIssue(std::nullopt);
}

void WelcomeView::advance()
{
    if (!loaded_ || !canAdvance(store_, draft()) || accounts::hasLoginInProgress(store_))
        return;
    CompanySetupDraft next = draft();
    if (next.step >= pageCount - 1) {
        if (finishing_)
            return;
        finishing_ = true;
        whenFinished(this, lifecycle::finishCompanySetup(store_, next),
                     [](WelcomeView& view, const Expected<CompanySetupCompletion>& completion) {
                         view.finishing_ = false;
                         if (!completion) {
                             view.setIssue(completion.error().localizedDescription());
                             return;
                         }
                         view.applied_ = true;
                         if (view.onCompleted_)
                             view.onCompleted_(*completion);
                         view.QDialog::accept();
                     });
        return;
    }
    if (next.step == 0 && !signedIn(store_, next.provider)) {
        // The account the owner connected leads, with the director's model chosen afresh for it.
        for (const EngineInfo& info : accounts::providers(store_)) {
            if (signedIn(store_, info.id)) {
                next.provider = info.id;
                next.model.clear();
                next.reasoningEffort.reset();
                break;
            }
        }
    }
    next.step = std::max<qint64>(next.step, 0) + 1;
    draft_->setDraft(next);
    setIssue(std::nullopt);
}

void WelcomeView::saveForLater()
{
    if (!loaded_ || !targetExists(store_, draft())) {
        QDialog::reject();
        return;
    }
    // The sheet closes once the draft is written, and stays with the reason when it is not.
    whenFinished(this, lifecycle::saveSetupDraft(store_, draft()), [](WelcomeView& view, bool saved) {
        if (!saved) {
            view.setIssue(view.store_.saveIssue());
            return;
        }
        view.QDialog::reject();
    });
}

void WelcomeView::reject()
{
    // Escape lands here: the owner does not dismiss the setup.
}

QString WelcomeView::closeRefusal(bool allowsCancel)
{
    return allowsCancel ? tr("Choose “Save for later” to close the setup and keep your changes.")
                        : tr("Your office opens once the setup is done.");
}

void WelcomeView::closeEvent(QCloseEvent* event)
{
    // The application closes its windows when it quits; the sheet gives way then, and its draft
    // is in the document already.
    if (quitting_) {
        event->accept();
        return;
    }
    // A window manager that ignores the missing close button still asks: the sheet stays and says
    // how it ends.
    event->ignore();
    setIssue(closeRefusal(allowsCancel_));
}

bool WelcomeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        quitting_ = true;
    return QDialog::eventFilter(watched, event);
}

} // namespace lnh
