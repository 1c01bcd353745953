#include "whatsapp/views/WhatsAppSetupView.h"

#include "base/Async.h"
#include "platform/BootTimer.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "whatsapp/WhatsAppClientPlace.h"
#include "whatsapp/WhatsAppCoordinator.h"
#include "whatsapp/views/WhatsAppLinkedPage.h"
#include "whatsapp/views/WhatsAppSetupParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh {

namespace {

// How long the login polling waits after one check before the next.
constexpr std::chrono::milliseconds loginPollGap = 2s;

QCoro::Task<void> nothing()
{
    co_return;
}

// Waits `span` on the clock that keeps counting while the computer sleeps; answers false when
// `cancel` fired first.
QCoro::Task<bool> pause(std::chrono::milliseconds span, CancellationToken cancel)
{
    const Completion<> woken;
    BootTimer timer([woken] { woken.complete(); });
    const CancellationRegistration stop = cancel.onCancel([woken] { woken.complete(); });
    timer.start(span);
    co_await woken;
    co_return !cancel.isCancelled();
}

void clear(QWidget* holder)
{
    for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
}

// The header's symbol on its faint green tile.
class IconTile : public QWidget {
public:
    explicit IconTile(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"iconTile"_s);
        setFixedSize(46, 46);
        auto* centre = new QVBoxLayout(this);
        centre->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(this);
        symbol->setObjectName(u"iconSymbol"_s);
        symbol->setAlignment(Qt::AlignCenter);
        whatsappviews::showSymbol(symbol, u"message.fill"_s, OfficeColors::green(), 23);
        centre->addWidget(symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 13, 13);
        painter.fillPath(tile, OfficeColors::withAlpha(OfficeColors::green(), 0.1));
    }
};

} // namespace

WhatsAppSetupOperations WhatsAppSetupOperations::of(WhatsAppCoordinator& coordinator)
{
    const QPointer<WhatsAppCoordinator> c(&coordinator);
    const auto connectionOperation = [c](QCoro::Task<void> (WhatsAppCoordinator::*operation)(WhatsAppRelayConnection)) {
        return [c, operation](WhatsAppRelayConnection connection) {
            return c ? (c.data()->*operation)(std::move(connection)) : nothing();
        };
    };
    WhatsAppSetupOperations operations;
    operations.prepareReview = [c](WhatsAppSetupDraft draft) {
        return c ? c->prepareReview(std::move(draft)) : nothing();
    };
    operations.installReviewedSetup = [c] { return c ? c->installReviewedSetup() : nothing(); };
    operations.beginLogin = connectionOperation(&WhatsAppCoordinator::beginLogin);
    operations.checkLogin = connectionOperation(&WhatsAppCoordinator::checkLogin);
    operations.checkConnection = connectionOperation(&WhatsAppCoordinator::checkConnection);
    operations.reconnect = connectionOperation(&WhatsAppCoordinator::reconnect);
    operations.unlink = connectionOperation(&WhatsAppCoordinator::unlink);
    operations.dismissBlockedMessage = connectionOperation(&WhatsAppCoordinator::dismissBlockedMessage);
    operations.tick = [c] { return c ? c->tick() : nothing(); };
    return operations;
}

WhatsAppSetupView::WhatsAppSetupView(WhatsAppCoordinator& coordinator, const QUuid& officeID, const QUuid& directorID,
                                     const QString& directorName, const QUuid& clientID, std::function<void()> done,
                                     QWidget* parent)
    : QWidget(parent),
      coordinator_(&coordinator),
      officeID_(officeID),
      directorID_(directorID),
      directorName_(directorName),
      clientID_(clientID),
      done_(std::move(done)),
      operations_(WhatsAppSetupOperations::of(coordinator))
{
    setObjectName(u"whatsAppSetupView"_s);
    setMinimumSize(580, 560);
    OfficeColors::setTextColour(this, Qt::white);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader());
    stack->addWidget(new Divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"whatsAppSetupScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);

    // Every failure of the channel's steps ends here, so it wears the colour of what needs the
    // owner's eye; the accent would read as success.
    issue_ = whatsappviews::roundedBox(&OfficeColors::orange, 10, 0.08, content);
    issue_->setObjectName(u"issueLine"_s);
    auto* issuePadding = new QVBoxLayout(issue_);
    issuePadding->setContentsMargins(14, 14, 14, 14);
    issuePadding->addWidget(whatsappviews::symbolText(u"issue"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 12,
                                                      3, issueText_, issue_));
    column->addWidget(issue_);

    column->addWidget(chooseSetup_ = buildChooseSetup(content));
    column->addWidget(review_ = buildReview(content));
    linked_ = new WhatsAppLinkedPage(content);
    column->addWidget(linked_);
    column->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    stack->addWidget(new Divider(this));
    stack->addWidget(buildFooter());

    connect(linked_, &WhatsAppLinkedPage::loginRequested, this,
            [this] { startWithConnection(operations_.beginLogin); });
    connect(linked_, &WhatsAppLinkedPage::verificationCheckRequested, this, [this] { start(operations_.tick); });
    connect(linked_, &WhatsAppLinkedPage::discardRequested, this,
            [this] { startWithConnection(operations_.dismissBlockedMessage); });
    connect(linked_, &WhatsAppLinkedPage::reconnectRequested, this,
            [this] { startWithConnection(operations_.reconnect); });
    connect(linked_, &WhatsAppLinkedPage::connectionCheckRequested, this,
            [this] { startWithConnection(operations_.checkConnection); });
    connect(linked_, &WhatsAppLinkedPage::unlinkRequested, this, &WhatsAppSetupView::confirmUnlink);
    connect(linked_, &WhatsAppLinkedPage::deliveryChangeRequested, this, [this](bool enabled) {
        if (coordinator_)
            coordinator_->setDeliveryEnabled(linked_->connection().draft.relayID, enabled);
        // A change the coordinator refused springs back to what it keeps.
        refresh();
    });

    for (auto changed : {&WhatsAppCoordinator::stateChanged, &WhatsAppCoordinator::statusesChanged,
                         &WhatsAppCoordinator::reviewChanged, &WhatsAppCoordinator::qrChanged,
                         &WhatsAppCoordinator::busyChanged, &WhatsAppCoordinator::issueChanged})
        connect(&coordinator, changed, this, &WhatsAppSetupView::refresh);
    refresh();
}

WhatsAppSetupView::~WhatsAppSetupView()
{
    pollCancel_.cancel();
}

void WhatsAppSetupView::setOperations(WhatsAppSetupOperations operations)
{
    operations_ = std::move(operations);
}

QWidget* WhatsAppSetupView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"whatsAppHeader"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(12);
    row->addWidget(new IconTile(header), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    QFont titleFont = OfficeFonts::system(21, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    names->addWidget(kit::textLabel(u"sheetTitle"_s, tr("WhatsApp for ") + directorName_, titleFont, QColor(), header));
    names->addWidget(kit::textLabel(u"sheetSubtitle"_s, tr("A separate number. Your local office."),
                                    OfficeFonts::system(12), OfficeColors::muted(), header));
    row->addLayout(names, 1);
    spinner_ = new TurningArc(16, OfficeColors::muted(), header);
    spinner_->setObjectName(u"busySpinner"_s);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    return header;
}

QString WhatsAppSetupView::localSetupText(const platform::InstallLayout& layout)
{
    return tr("The WhatsApp client is not included with Lanternhall. ") + WhatsAppClientPlace::sentence(layout)
        + tr(" \u201cCheck local setup\u201d tells you whether it is found. Link a separate WhatsApp number and keep its "
             "session here.");
}

QWidget* WhatsAppSetupView::buildChooseSetup(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(u"chooseSetup"_s);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(20);
    rows->addWidget(whatsappviews::stepHeading(u"1"_s, tr("Your Managing Director, on WhatsApp"), page));

    QWidget* card = whatsappviews::roundedBox(&OfficeColors::panel, 14, 1, page);
    card->setObjectName(u"localCard"_s);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(18, 18, 18, 18);
    cardRow->setSpacing(14);
    auto* computer = new QLabel(card);
    computer->setObjectName(u"localSymbol"_s);
    whatsappviews::showSymbol(computer, u"desktopcomputer"_s, OfficeColors::mint(), 28);
    cardRow->addWidget(computer, 0, Qt::AlignVCenter);
    auto* cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(6);
    cardTexts->addWidget(kit::textLabel(u"localTitle"_s, tr("Runs on this computer"),
                                        OfficeFonts::system(15, QFont::DemiBold), QColor(), card));
    const platform::InstallLayout layout = platform::InstallLayout::running();
    cardTexts->addWidget(whatsappviews::note(u"localText"_s, localSetupText(layout), 12, 3, card));
    // A build installs itself first, with a command the owner copies.
    const QString install = WhatsAppClientPlace::installCommand(layout);
    if (!install.isEmpty())
        cardTexts->addWidget(kit::commandLabel(u"localInstallCommand"_s, install, card));
    cardRow->addLayout(cardTexts, 1);
    rows->addWidget(card);

    auto* field = new QWidget(page);
    field->setObjectName(u"ownerNumberRow"_s);
    auto* fieldColumn = new QVBoxLayout(field);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(8);
    fieldColumn->addWidget(kit::textLabel(u"fieldTitle"_s, tr("Your personal WhatsApp number"),
                                          OfficeFonts::system(12, QFont::Medium), QColor(), field));
    ownerNumber_ = new QLineEdit;
    ownerNumber_->setObjectName(u"ownerNumber"_s);
    ownerNumber_->setPlaceholderText(tr("+49\u2026"));
    ownerNumber_->setAccessibleName(tr("Allowed sender number with country code"));
    ownerNumber_->setFont(OfficeFonts::system(13));
    auto* surface = new OfficeFieldSurface(ownerNumber_, field);
    surface->setMinimumHeight(38);
    fieldColumn->addWidget(surface);
    rows->addWidget(field);
    connect(ownerNumber_, &QLineEdit::textChanged, this, &WhatsAppSetupView::refresh);

    rows->addWidget(whatsappviews::note(u"numberNote"_s,
                                        tr("Only this number can give ") + directorName_ +
                                            tr(" assignments. Use a different, already registered WhatsApp number for "
                                               "the Managing Director when scanning the QR. Text messages only; group "
                                               "chats are disabled."),
                                        12, 4, page));
    rows->addWidget(whatsappviews::note(
        u"availabilityNote"_s,
        tr("The connection is active while Lanternhall is running and this computer is awake. When offline, delivery "
           "depends on WhatsApp's pending-message service; this computer cannot receive new messages until it "
           "reconnects. Requests older than 24 hours are ignored."),
        11, 4, page));

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    checkSetup_ = new OfficePrimaryButton(tr("Check local setup"), page);
    checkSetup_->setObjectName(u"checkLocalSetup"_s);
    connect(checkSetup_, &QAbstractButton::clicked, this, [this] {
        if (!operations_.prepareReview)
            return;
        // The draft is made now, from the number as it stands.
        const auto prepare = operations_.prepareReview;
        start([prepare, draft = localDraft()] { return prepare(draft); });
    });
    actions->addWidget(checkSetup_);
    rows->addLayout(actions);
    return page;
}

QWidget* WhatsAppSetupView::buildReview(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(u"reviewSetup"_s);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(18);
    rows->addWidget(whatsappviews::stepHeading(u"2"_s, tr("Ready to connect locally"), page));

    facts_ = whatsappviews::roundedBox(&OfficeColors::panel, 12, 1, page);
    facts_->setObjectName(u"reviewFacts"_s);
    auto* factRows = new QVBoxLayout(facts_);
    factRows->setContentsMargins(16, 0, 16, 0);
    factRows->setSpacing(0);
    rows->addWidget(facts_);

    changes_ = new QWidget(page);
    changes_->setObjectName(u"reviewChanges"_s);
    auto* changeRows = new QVBoxLayout(changes_);
    changeRows->setContentsMargins(0, 0, 0, 0);
    changeRows->setSpacing(12);
    rows->addWidget(changes_);

    rows->addWidget(whatsappviews::note(
        u"clientNote"_s,
        tr("Uses the independent open-source wacli client for WhatsApp linked devices. Session credentials stay in "
           "private app storage on this computer. They are never shared with your agents."),
        11, 4, page));

    auto* actions = new QHBoxLayout;
    back_ = new OfficeQuietButton(tr("Back"), false, page);
    back_->setObjectName(u"back"_s);
    connect(back_, &QAbstractButton::clicked, this, &WhatsAppSetupView::back);
    actions->addWidget(back_);
    actions->addStretch(1);
    install_ = new OfficePrimaryButton(tr("Set up on this computer"), page);
    install_->setObjectName(u"installSetup"_s);
    connect(install_, &QAbstractButton::clicked, this, [this] { start(operations_.installReviewedSetup); });
    actions->addWidget(install_);
    rows->addLayout(actions);
    return page;
}

QWidget* WhatsAppSetupView::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(u"whatsAppFooter"_s);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(18, 18, 18, 18);
    row->addWidget(whatsappviews::note(u"footerNote"_s,
                                       tr("Your computer must be awake and Lanternhall running to process messages."),
                                       11, 2, footer),
                   1, Qt::AlignVCenter);
    row->addSpacing(18);
    if (done_) {
        footerButton_ = new OfficeQuietButton(tr("Close"), false, footer);
        footerButton_->setObjectName(u"closeSheet"_s);
        connect(footerButton_, &QAbstractButton::clicked, this, [this] {
            if (done_)
                done_();
        });
        row->addWidget(footerButton_, 0, Qt::AlignVCenter);
    }
    return footer;
}

QAbstractButton* WhatsAppSetupView::checkSetupButton() const
{
    return checkSetup_;
}

QAbstractButton* WhatsAppSetupView::backButton() const
{
    return back_;
}

QAbstractButton* WhatsAppSetupView::installButton() const
{
    return install_;
}

QAbstractButton* WhatsAppSetupView::footerButton() const
{
    return footerButton_;
}

WhatsAppSetupDraft WhatsAppSetupView::localDraft() const
{
    return WhatsAppSetupDraft::local(officeID_, directorID_, directorName_, clientID_, ownerNumber_->text());
}

void WhatsAppSetupView::refresh()
{
    if (!coordinator_)
        return;
    const WhatsAppCoordinator& coordinator = *coordinator_;
    const bool busy = coordinator.busy();
    spinner_->setVisible(busy);
    issue_->setVisible(coordinator.issue().has_value());
    issueText_->setText(coordinator.issue().value_or(QString()));

    const std::optional<WhatsAppRelayConnection> connection = coordinator.connection(officeID_);
    if (connection)
        page_ = Page::linked;
    else if (coordinator.review())
        page_ = Page::review;
    else
        page_ = Page::chooseSetup;
    chooseSetup_->setVisible(page_ == Page::chooseSetup);
    review_->setVisible(page_ == Page::review);
    linked_->setVisible(page_ == Page::linked);

    const QString working = busy ? tr("Wait until the current step is finished.") : QString();
    kit::setEnabledOr(checkSetup_, busy                           ? working
                                   : ownerNumber_->text().isEmpty() ? tr("Enter your personal WhatsApp number first.")
                                                                    : QString());
    kit::setEnabledOr(back_, working);
    kit::setEnabledOr(install_, working);
    if (page_ == Page::review && coordinator.review() != shownReview_)
        showReview(*coordinator.review());

    if (connection) {
        WhatsAppLinkedPage::Shown shown;
        shown.connection = *connection;
        if (const auto status = coordinator.statuses().constFind(connection->draft.relayID);
            status != coordinator.statuses().cend())
            shown.status = *status;
        shown.live = WhatsAppLinkedPage::isLive(*connection, shown.status);
        shown.qr = coordinator.qr();
        shown.busy = busy;
        if (const auto& blocked = coordinator.state().blockedMessages) {
            if (const auto entry = blocked->constFind(connection->draft.relayID); entry != blocked->cend())
                shown.blocked = *entry;
        }
        shown.directorName = directorName_;
        linked_->present(shown);
    }

    if (footerButton_)
        footerButton_->setText(connection && connection->verifiedAt ? tr("Done") : tr("Close"));
    followLogin();
}

void WhatsAppSetupView::showReview(const WhatsAppSetupReview& review)
{
    shownReview_ = review;
    clear(facts_);
    auto* factRows = static_cast<QVBoxLayout*>(facts_->layout());
    const QList<std::pair<QString, QString>> facts{
        {tr("Connection"), tr("This computer \u00B7 linked device")},
        {tr("Allowed sender"), review.draft.ownerE164},
        {tr("Recipient"), review.draft.directorName},
        {tr("Software"), tr("Included with Lanternhall")},
    };
    for (const auto& [label, value] : facts) {
        QWidget* row = whatsappviews::fact(label, value, facts_);
        factRows->addWidget(row);
        // At once, not after the layout's queued show.
        row->show();
    }

    clear(changes_);
    auto* changeRows = static_cast<QVBoxLayout*>(changes_->layout());
    for (const QString& change : review.changes) {
        SpacedLabel* text = nullptr;
        QWidget* line = whatsappviews::symbolText(u"change"_s, u"checkmark.circle"_s, OfficeColors::muted(), 12, 3, text,
                                                  changes_);
        text->setText(change);
        changeRows->addWidget(line);
        line->show();
    }
    changes_->setVisible(!review.changes.isEmpty());
}

void WhatsAppSetupView::back()
{
    if (!coordinator_ || coordinator_->busy())
        return;
    coordinator_->setReview(std::nullopt);
    coordinator_->setQR(std::nullopt);
}

void WhatsAppSetupView::confirmUnlink()
{
    if (confirmation_)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(u"unlinkConfirmation"_s);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Unlink WhatsApp from this office?"));
    box->setText(tr("Unlink WhatsApp from this office?"));
    box->setInformativeText(tr("This stops WhatsApp delivery and removes this computer's linked session. Existing office "
                               "assignments remain. You can link a number again in this window."));
    QPushButton* unlink = box->addButton(tr("Unlink and reset setup"), QMessageBox::DestructiveRole);
    unlink->setObjectName(u"confirmUnlink"_s);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setText(tr("Cancel"));
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, unlink] {
        const bool confirmed = box->clickedButton() == unlink;
        box->deleteLater();
        confirmation_ = nullptr;
        if (!confirmed || !coordinator_)
            return;
        // The connection as saved now: one that has gone meanwhile is left alone.
        const std::optional<WhatsAppRelayConnection> connection = coordinator_->connection(officeID_);
        if (connection && operations_.unlink)
            start([operation = operations_.unlink, saved = *connection] { return operation(saved); });
    });
    confirmation_ = box;
    box->open();
}

void WhatsAppSetupView::startWithConnection(const WhatsAppSetupOperations::Operation& operation)
{
    if (!operation)
        return;
    start([operation, connection = linked_->connection()] { return operation(connection); });
}

void WhatsAppSetupView::start(std::function<QCoro::Task<void>()> operation)
{
    if (!operation)
        return;
    // Not tied to the sheet: closing it does not stop an operation under way. Outcomes arrive
    // through the coordinator's state.
    [](std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
        try {
            co_await run();
        } catch (...) {
        }
    }(std::move(operation));
}

void WhatsAppSetupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    onScreen_ = true;
    followLogin();
}

void WhatsAppSetupView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    followLogin();
}

void WhatsAppSetupView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::desk());
}

void WhatsAppSetupView::followLogin()
{
    std::optional<QString> key;
    if (onScreen_ && coordinator_ && coordinator_->qr())
        key = coordinator_->qr()->sessionKey;
    if (key == pollKey_)
        return;
    pollCancel_.cancel();
    pollCancel_ = CancellationToken();
    pollKey_ = key;
    if (key)
        pollLogin(QPointer<WhatsAppSetupView>(this), pollCancel_);
}

QCoro::Task<void> WhatsAppSetupView::pollLogin(QPointer<WhatsAppSetupView> self, CancellationToken cancel)
{
    for (;;) {
        if (cancel.isCancelled() || !self || !self->coordinator_ || !self->coordinator_->qr())
            co_return;
        const std::optional<WhatsAppRelayConnection> connection = self->coordinator_->connection(self->officeID_);
        if (!connection)
            co_return;
        // A check that fails says so through the coordinator; the polling goes on while the code shows.
        const WhatsAppSetupOperations::Operation check = self->operations_.checkLogin;
        if (check) {
            try {
                co_await check(*connection);
            } catch (...) {
            }
        }
        if (cancel.isCancelled())
            co_return;
        if (!co_await pause(loginPollGap, cancel))
            co_return;
    }
}

} // namespace lnh
