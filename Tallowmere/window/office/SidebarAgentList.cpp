#include "window/office/SidebarAgentList.h"

#include "accounts/Providers.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/panels/AgentLabelViews.h"
#include "viewblocks/state/AgentStatus.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int modelSpacing = 5;
constexpr int ringSide = 5;

QString hireSymbol()
{
    return u"plus"_s;
}

QString folderSymbol()
{
    return u"folder"_s;
}

QString fallbackProviderSymbol()
{
    return u"cpu"_s;
}

// The status ring of a narrow model line; its help is the status text.
class StatusRing : public QWidget {
public:
    explicit StatusRing(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"statusRing"_s);
        setFixedSize(ringSide, ringSide);
    }

    void setColour(const QColor& colour)
    {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal width = 1.5;
        painter.setPen(QPen(colour_, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    QColor colour_;
};

} // namespace

// A borderless button of a symbol and one line of text in the muted colour, on a dashed outline
// or on a faint plate, as wide as its text where the layout allows.
class AgentListButton : public QAbstractButton {
public:
    enum class Backdrop { dashedOutline, plate };

    AgentListButton(const QString& symbol, Backdrop backdrop, qreal size, qreal padding, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol), backdrop_(backdrop), symbolSide_(size + 1), padding_(padding)
    {
        setFont(OfficeFonts::sized(font(), size));
    }

    void setTitle(const QString& title)
    {
        setText(title);
        setAccessibleName(title);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(padding_ * 2 + symbolSide_ + spacing + metrics.horizontalAdvance(text()))),
                int(std::ceil(padding_ * 2 + std::max(metrics.height(), symbolSide_)))};
    }
    QSize minimumSizeHint() const override { return {int(std::ceil(padding_ * 2 + symbolSide_)), sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        if (backdrop_ == Backdrop::dashedOutline) {
            QPen dashed(OfficeColors::line(), 1);
            dashed.setDashPattern({3, 3});
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(OfficeColors::withAlpha(OfficeColors::desk(), 0.45));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }

        QColor colour = OfficeColors::muted();
        if (!isEnabled())
            colour = OfficeColors::withAlpha(colour, 0.48);
        painter.drawPixmap(QPointF(padding_, (height() - symbolSide_) / 2),
                           OfficeIcons::pixmap(symbol_, colour, symbolSide_, devicePixelRatioF()));
        const qreal left = padding_ + symbolSide_ + spacing;
        const QRectF line(left, 0, std::max<qreal>(0, width() - left - padding_), height());
        painter.setFont(font());
        painter.setPen(colour);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, line.width()));
    }

private:
    static constexpr qreal spacing = 6;
    QString symbol_;
    Backdrop backdrop_;
    qreal symbolSide_;
    qreal padding_;
};

// One agent: its figure on a plate in its colour, its name and role, and the model line. The row
// is a navigation row; its texts follow the row's selection.
class SidebarAgentRow : public OfficeNavigationButton {
public:
    explicit SidebarAgentRow(QWidget* parent) : OfficeNavigationButton(parent)
    {
        setObjectName(u"agentRow"_s);
        setMinimumHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 0, 9, 0);
        row->setSpacing(8);
        glyph_ = new AgentGlyph(30, AgentGlyph::Plate{4, 8, std::nullopt}, this);
        row->addWidget(glyph_);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QHBoxLayout;
        title->setSpacing(4);
        name_ = new ElidedLabel(font(), QColor(), this);
        name_->setObjectName(u"agentName"_s);
        title->addWidget(name_);
        badge_ = new AgentRoleBadge(Desk{}, true, this);
        title->addWidget(badge_);
        title->addStretch(1);
        texts->addLayout(title);
        model_ = new SidebarAgentModelLine(this);
        texts->addWidget(model_);
        row->addLayout(texts, 1);
    }

    void showAgent(const Desk& desk, const office::SidebarAgentModel& model, bool selected)
    {
        setSelected(selected);
        setAccessibleName(desk.name);
        glyph_->setAgent(desk, model.colour);
        name_->setText(desk.name);
        QFont font = OfficeFonts::sized(this->font(), 12, selected ? QFont::DemiBold : QFont::Medium);
        name_->setFont(font);
        OfficeColors::setTextColour(name_, selected ? OfficeColors::mint() : OfficeColors::withAlpha(Qt::white, 0.78));
        badge_->setDesk(desk);
        model_->setModel(model);
    }

private:
    AgentGlyph* glyph_ = nullptr;
    ElidedLabel* name_ = nullptr;
    AgentRoleBadge* badge_ = nullptr;
    SidebarAgentModelLine* model_ = nullptr;
};

office::SidebarAgentModel office::sidebarAgentModel(const OfficeStore& store, const AgentTasks& own, const Desk& desk)
{
    SidebarAgentModel line;
    line.model = accounts::agentModelLabel(store, desk);
    if (const std::optional<EngineInfo> info = accounts::providerInfo(store, desk.provider)) {
        line.symbol = info->symbol;
        line.account = info->label;
    } else {
        line.symbol = fallbackProviderSymbol();
        line.account = desk.provider;
    }
    line.status = agentStatus(store, own, desk);
    line.colour = agentColor(store, own, desk);
    return line;
}

SidebarAgentModelLine::SidebarAgentModelLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"agentModelLine"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_ = new AgentModelLabel(10, this);
    status_ = new QLabel(this);
    status_->setObjectName(u"agentStatus"_s);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(OfficeFonts::sized(font(), 9, QFont::Medium));
    ring_ = new StatusRing(this);
}

void SidebarAgentModelLine::setModel(const office::SidebarAgentModel& model)
{
    model_ = model;
    label_->setLabel(model.model, model.symbol, model.account);
    status_->setText(model.status);
    OfficeColors::setTextColour(status_, model.colour);
    static_cast<StatusRing*>(ring_)->setColour(model.colour);
    ring_->setToolTip(model.status);
    ring_->setAccessibleName(model.status);
    updateGeometry();
    placeParts();
}

int SidebarAgentModelLine::wideWidth() const
{
    return label_->sizeHint().width() + modelSpacing + status_->sizeHint().width();
}

bool SidebarAgentModelLine::isWide() const
{
    return width() >= wideWidth();
}

QSize SidebarAgentModelLine::sizeHint() const
{
    return {wideWidth(), std::max({label_->sizeHint().height(), status_->sizeHint().height(), ringSide})};
}

QSize SidebarAgentModelLine::minimumSizeHint() const
{
    return {label_->minimumSizeHint().width() + modelSpacing + ringSide, sizeHint().height()};
}

void SidebarAgentModelLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void SidebarAgentModelLine::placeParts()
{
    const int labelHeight = label_->sizeHint().height();
    const int labelTop = (height() - labelHeight) / 2;
    const bool wide = isWide();
    status_->setVisible(wide);
    ring_->setVisible(!wide);
    if (wide) {
        label_->setGeometry(0, labelTop, label_->sizeHint().width(), labelHeight);
        const QSize status = status_->sizeHint();
        status_->setGeometry(width() - status.width(), (height() - status.height()) / 2, status.width(), status.height());
    } else {
        label_->setGeometry(0, labelTop, std::max(0, width() - modelSpacing - ringSide), labelHeight);
        ring_->move(width() - ringSide, (height() - ringSide) / 2);
    }
}

SidebarAgentList::~SidebarAgentList() = default;

SidebarAgentList::SidebarAgentList(OfficeWindowState& state, std::function<void()> changed, QWidget* parent,
                                   ChooseFolder chooseFolder)
    : QWidget(parent), state_(state), changed_(std::move(changed)), chooseFolder_(std::move(chooseFolder))
{
    setObjectName(u"agentList"_s);
    if (!chooseFolder_)
        chooseFolder_ = [this] { return FolderPicker::choose(false, this); };

    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(17);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(9, 0, 9, 0);
    title_ = new QLabel(u"Agents"_s, this);
    title_->setFont(OfficeFonts::sized(font(), 11, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    count_ = new QLabel(this);
    count_->setObjectName(u"agentCount"_s);
    count_->setFont(OfficeFonts::sized(font(), 10));
    header->addWidget(count_);
    column->addLayout(header);

    auto* hire = new AgentListButton(hireSymbol(), AgentListButton::Backdrop::dashedOutline, 12, 10, this);
    hire->setObjectName(u"hireAgent"_s);
    hire->setTitle(u"Hire agent"_s);
    hire->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(hire, &QAbstractButton::clicked, this, [this] {
        act([this] { state_.modal = OfficeModal{OfficeModal::Kind::newDesk}; });
    });
    column->addWidget(hire);

    auto* rows = new QWidget(this);
    rows->setObjectName(u"agentRows"_s);
    rowLayout_ = new QVBoxLayout(rows);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(3);
    rows_ = std::make_unique<KeyedRows<SidebarAgentRow>>(rowLayout_);
    column->addWidget(rows);

    folder_ = new AgentListButton(folderSymbol(), AgentListButton::Backdrop::plate, 10, 12, this);
    folder_->setObjectName(u"projectFolder"_s);
    folder_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(folder_, &QAbstractButton::clicked, this, &SidebarAgentList::chooseFolder);
    column->addWidget(folder_, 0, Qt::AlignLeft);

    refresh();
}

void SidebarAgentList::setCompact(bool compact)
{
    column_->setSpacing(compact ? 8 : 17);
    rowLayout_->setSpacing(compact ? 1 : 3);
}

void SidebarAgentList::act(const std::function<void()>& change)
{
    change();
    if (changed_)
        changed_();
}

void SidebarAgentList::chooseFolder()
{
    const std::optional<Office> office = state_.office();
    if (!office)
        return;
    // The office whose button was pressed, whatever the window shows once the chooser closes.
    const QUuid officeID = office->id;
    const std::optional<QString> folder = chooseFolder_();
    if (!folder)
        return;
    act([&] { store::setFolder(state_.store(), *folder, officeID); });
}

void SidebarAgentList::refresh()
{
    const std::optional<Office> office = state_.office();
    const bool shown = office && office->isLocal() && !state_.selectedCloudOfficeID;
    setVisible(shown);
    if (!shown)
        return;

    OfficeColors::setTextColour(title_, OfficeColors::muted());
    OfficeColors::setTextColour(count_, OfficeColors::muted());
    const QList<Desk> agents = state_.agents();
    const OfficeTaskIndex& tasks = state_.taskIndex();
    count_->setText(QString::number(agents.size()));
    refreshRows(agents, tasks);

    const std::optional<QString>& folder = office->folder;
    folder_->setTitle(folder ? QFileInfo(*folder).fileName() : u"Choose project folder"_s);
    folder_->setToolTip(folder ? *folder : u"Optionally choose a project folder for this office"_s);
    kit::setEnabledOr(folder_, tasks.hasOpen() ? u"Wait until the office's open tasks are finished."_s : QString());
}

void SidebarAgentList::refreshRows(const QList<Desk>& agents, const OfficeTaskIndex& tasks)
{
    rows_->update<Desk>(
        agents,
        [this](const QUuid& id) {
            auto* row = new SidebarAgentRow(rowLayout_->parentWidget());
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                act([this, id] { state_.page = OfficePage::agent(id); });
            });
            return row;
        },
        [&](SidebarAgentRow& row, const Desk& desk) {
            row.showAgent(desk, office::sidebarAgentModel(state_.store(), tasks.agent(desk.id), desk),
                          state_.page == OfficePage::agent(desk.id));
        });
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_SidebarAgentList.cpp"
