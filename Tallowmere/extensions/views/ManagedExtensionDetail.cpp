#include "extensions/views/ManagedExtensionDetail.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionConfigurationSheet.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionDetailActions.h"
#include "extensions/views/ExtensionDetailParts.h"
#include "extensions/views/ExtensionDetailSections.h"
#include "extensions/views/ExtensionDetailState.h"
#include "extensions/views/ExtensionRemovalSheet.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The column of sections inside the scroll view. Its wrapping texts would ask, as their least
// height, for their lines at their least width, and the scroll view would scroll over empty room
// below the sections; the scroll view takes the height the sections need at its width instead.
class SectionColumn : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return QSize(QWidget::minimumSizeHint().width(), 0); }
};

} // namespace

ManagedExtensionDetail::ManagedExtensionDetail(OfficeStore& store, Office office, QString id,
                                               std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      state_(new ExtensionDetailState(store, *extensions::extensionCenter(store), std::move(office), std::move(id), this)),
      close_(std::move(close))
{
    setObjectName(u"managedExtensionDetail"_s);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins({});
    frame->setSpacing(0);

    removed_ = new ExtensionEmpty(u"checkmark.circle"_s, u"Removed from this office"_s,
                                  u"The capability and its agent grants are no longer available here."_s, this);
    removed_->setObjectName(u"removedState"_s);
    frame->addWidget(removed_);

    content_ = new QWidget(this);
    content_->setObjectName(u"detailContent"_s);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins({});
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Divider(content_));

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(u"detailSections"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* host = new SectionColumn;
    auto* sections = new QVBoxLayout(host);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(22);
    message_ = new ExtensionMessage(QString(), true, host);
    message_->setObjectName(u"detailMessage"_s);
    sections->addWidget(message_);
    summary_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, host);
    summary_->setObjectName(u"detailSummary"_s);
    sections->addWidget(summary_);
    research_ = new extensionDetail::ResearchSetupSection(*state_, host);
    sections->addWidget(research_);
    approval_ = new extensionDetail::ApprovalSection(*state_, host);
    sections->addWidget(approval_);
    configuration_ = new extensionDetail::ConfigurationSection(*state_, host);
    sections->addWidget(configuration_);
    credentials_ = new extensionDetail::CredentialsSection(*state_, host);
    sections->addWidget(credentials_);
    grants_ = new ExtensionGrantsSection(*state_, host);
    sections->addWidget(grants_);
    toolMarks_ = new ExtensionToolMarksSection(*state_, host);
    sections->addWidget(toolMarks_);
    activity_ = new ExtensionActivitySection(*state_, host);
    sections->addWidget(activity_);
    sections->addStretch(1);
    scroll->setWidget(host);
    // Setting the widget turns its background filling on; the sections show the detail's surface.
    host->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    column->addWidget(new Divider(content_));
    column->addWidget(makeFooter());
    frame->addWidget(content_);

    connect(state_, &ExtensionDetailState::changed, this, &ManagedExtensionDetail::refresh);
    refresh();
}

const QString& ManagedExtensionDetail::id() const
{
    return state_->id();
}

void ManagedExtensionDetail::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::desk());
}

QWidget* ManagedExtensionDetail::makeHeader()
{
    auto* header = new QWidget(content_);
    header->setObjectName(u"detailHeader"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);

    auto* tile = new extensionDetail::TintedBox(OfficeColors::mint(), 0.06, 0, 8, header);
    tile->setFixedSize(42, 42);
    auto* centre = new QVBoxLayout(tile);
    centre->setContentsMargins({});
    kindSymbol_ = kit::symbolLabel(u"kindSymbol"_s, tile);
    centre->addWidget(kindSymbol_, 0, Qt::AlignCenter);
    row->addWidget(tile);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    name_ = kit::textLabel(u"detailName"_s, QString(), OfficeFonts::system(18, QFont::DemiBold), QColor(), header, true);
    kind_ = kit::textLabel(u"detailKind"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), header);
    titles->addWidget(name_);
    titles->addWidget(kind_);
    row->addLayout(titles, 1);

    status_ = new ExtensionBadge(QString(), OfficeColors::muted(), header);
    status_->setObjectName(u"detailStatus"_s);
    row->addWidget(status_);
    if (close_) {
        auto* close = new OfficeSymbolButton(u"xmark"_s, 13, QSize(28, 28), header);
        close->setObjectName(u"closeDetail"_s);
        close->setHelp(u"Close managed capability"_s);
        connect(close, &QAbstractButton::clicked, this, [this] { close_(); });
        row->addWidget(close);
    }
    return header;
}

QWidget* ManagedExtensionDetail::makeFooter()
{
    auto* footer = new QWidget(content_);
    footer->setObjectName(u"detailFooter"_s);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(15, 15, 15, 15);
    row->setSpacing(8);

    remove_ = new OfficeQuietButton(u"Remove…"_s, false, footer);
    remove_->setObjectName(u"removeExtension"_s);
    remove_->setForeground(OfficeColors::orange());
    row->addWidget(remove_);
    row->addStretch(1);
    progress_ = new QProgressBar(footer);
    progress_->setObjectName(u"detailProgress"_s);
    progress_->setRange(0, 0); // busy, no amount
    progress_->setTextVisible(false);
    progress_->setFixedSize(24, 6);
    row->addWidget(progress_);
    update_ = new OfficeQuietButton(u"Update from source"_s, false, footer);
    update_->setObjectName(u"updateExtension"_s);
    row->addWidget(update_);
    configure_ = new OfficeQuietButton(u"Configure"_s, false, footer);
    configure_->setObjectName(u"configureExtension"_s);
    row->addWidget(configure_);
    test_ = new OfficePrimaryButton(u"Test"_s, footer);
    test_->setObjectName(u"testExtension"_s);
    row->addWidget(test_);

    connect(remove_, &QAbstractButton::clicked, this, &ManagedExtensionDetail::remove);
    connect(update_, &QAbstractButton::clicked, this, [this] { extensionDetail::startUpdate(*state_); });
    connect(configure_, &QAbstractButton::clicked, this, &ManagedExtensionDetail::configure);
    connect(test_, &QAbstractButton::clicked, this, [this] { extensionDetail::startCheck(*state_); });
    return footer;
}

void ManagedExtensionDetail::refresh()
{
    const std::optional<ManagedExtension> item = state_->item();
    removed_->setVisible(!item);
    content_->setVisible(item.has_value());
    if (!item)
        return;

    kindSymbol_->setPixmap(
        OfficeIcons::pixmap(extensionKindSymbol(item->kind), OfficeColors::mint(), 22, devicePixelRatioF()));
    name_->setText(item->name);
    kind_->setText(extensionKindLabel(item->kind));
    status_->setLook(extensionStatusLabel(item->status), extensionStatusColour(item->status));

    // The detail's own problem wins over the centre's.
    std::optional<QString> message = state_->issue();
    if (!message)
        message = state_->center().issue();
    message_->setVisible(message.has_value());
    if (message)
        message_->setMessage(*message, true);
    summary_->setText(item->summary);
    summary_->setVisible(!item->summary.isEmpty());

    research_->refresh();
    approval_->refresh();
    configuration_->refresh();
    credentials_->refresh();
    grants_->refresh();
    toolMarks_->setVisible(!item->tools.isEmpty());
    if (!item->tools.isEmpty())
        toolMarks_->refresh();
    activity_->refresh();

    const bool busy = state_->busy();
    const QString& action = state_->action();
    const QString working = busy ? u"Wait until the current action on this extension is finished."_s : QString();
    kit::setEnabledOr(remove_, working);
    progress_->setVisible(busy);
    update_->setVisible(item->kind == ManagedExtensionKind::skill && item->updateSource.has_value());
    update_->setText(action == u"update"_s ? u"Updating…"_s : u"Update from source"_s);
    kit::setEnabledOr(update_, working);
    configure_->setVisible(item->kind != ManagedExtensionKind::skill);
    kit::setEnabledOr(configure_, working);
    test_->setText(action == u"test"_s ? u"Testing…"_s : u"Test"_s);
    kit::setEnabledOr(test_, busy                                  ? working
                             : !item->approved || !item->enabled ? u"Approve and enable the connection first."_s
                                                                 : QString());
}

void ManagedExtensionDetail::configure()
{
    const std::optional<ManagedExtension> item = state_->item();
    if (!item || editing_)
        return;
    auto* sheet = new ExtensionConfigurationSheet(*item, state_->center(), this);
    sheet->setObjectName(u"configurationSheet"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    editing_ = sheet;
    sheet->open();
}

void ManagedExtensionDetail::remove()
{
    const std::optional<ManagedExtension> item = state_->item();
    if (!item || removing_)
        return;
    auto* sheet = new ExtensionRemovalSheet(
        item->name, extensionKindSymbol(item->kind), state_->office().name, int(item->grants.size()),
        [center = QPointer<ExtensionCenter>(&state_->center()), id = item->id]() -> ExtensionExpected<void> {
            if (!center)
                return std::unexpected(ExtensionFailure::unavailable(u"The extension database is unavailable."_s));
            return center->remove(id, ExtensionCenter::owner);
        },
        this);
    sheet->setObjectName(u"removalSheet"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The creator may take the detail away when it closes; that waits until the sheet has
    // finished its own work.
    connect(sheet, &QDialog::accepted, this, [this] {
        if (close_)
            QMetaObject::invokeMethod(this, [this] { close_(); }, Qt::QueuedConnection);
    });
    removing_ = sheet;
    sheet->open();
}

} // namespace lnh
