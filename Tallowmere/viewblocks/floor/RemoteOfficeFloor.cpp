#include "viewblocks/floor/RemoteOfficeFloor.h"

#include "model/Office.h"
#include "model/OfficeStyle.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

void seatMembers(FloorViewInputs& inputs, const QList<RemoteFloorMember>& members, const QString& fallbackStatus,
                 const QColor& fallbackColour)
{
    // The floor asks for statuses while it draws; it gets the words of this moment.
    QList<Desk> desks;
    desks.reserve(members.size());
    QHash<QUuid, QString> statuses;
    QHash<QUuid, QColor> colours;
    QHash<QUuid, QString> activities;
    for (const RemoteFloorMember& member : members) {
        desks.append(member.desk);
        if (statuses.contains(member.desk.id))
            continue;
        statuses.insert(member.desk.id, member.status);
        colours.insert(member.desk.id, member.colour);
        activities.insert(member.desk.id, member.activity);
    }
    inputs.agents = desks;
    inputs.status = [statuses, fallbackStatus](const Desk& desk) { return statuses.value(desk.id, fallbackStatus); };
    inputs.color = [colours, fallbackColour](const Desk& desk) { return colours.value(desk.id, fallbackColour); };
    inputs.activity = [activities](const Desk& desk) { return activities.value(desk.id); };
}

OfficeFurnishing furnishingOf(const Office& office)
{
    if (office.furnishing)
        return office.furnishing->normalized();
    return OfficeFurnishing::defaultFor(officeStyle::resolved(office.officeStyle, office.name, QString()));
}

// ---- The team list ---------------------------------------------------------------------------

class RemoteTeamList::Model : public QAbstractListModel {
public:
    explicit Model(RemoteTeamList& list) : QAbstractListModel(&list), list_(list) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(desks_.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const Desk* shown = desk(index.row());
        if (!index.isValid() || !shown)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return shown->name;
        case deskIDRole:
            return shown->id;
        default:
            break;
        }
        const RemoteTeamRow row = list_.describe(index.row());
        switch (role) {
        case Qt::ToolTipRole:
            return row.toolTip.isEmpty() ? QVariant() : QVariant(row.toolTip);
        case firstDetailRole:
        case secondDetailRole: {
            const qsizetype detail = role - firstDetailRole;
            return detail < row.details.size() ? QVariant(row.details.at(detail)) : QVariant();
        }
        case selectedRole:
            return row.selected;
        case dotRole:
            return row.dot;
        default:
            return {};
        }
    }

    const Desk* desk(int row) const { return row >= 0 && row < desks_.size() ? &desks_.at(row) : nullptr; }

    void setDesks(const QList<Desk>& desks)
    {
        bool same = desks.size() == desks_.size();
        for (qsizetype index = 0; same && index < desks.size(); ++index)
            same = desks.at(index).id == desks_.at(index).id;
        if (!same) {
            beginResetModel();
            desks_ = desks;
            endResetModel();
            return;
        }
        desks_ = desks;
        if (!desks_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(desks_.size()) - 1));
    }

private:
    RemoteTeamList& list_;
    QList<Desk> desks_;
};

class RemoteTeamList::Delegate : public QStyledItemDelegate {
public:
    static constexpr int glyphSize = 30;

    Delegate(RemoteTeamList& list, const RemoteTeamLook& look)
        : QStyledItemDelegate(&list), list_(list), look_(look), glyph_(new AgentGlyph(glyphSize, std::nullopt, &list))
    {
        glyph_->setAttribute(Qt::WA_DontShowOnScreen);
        glyph_->hide();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int width = list_.viewport()->width();
        const Desk* desk = list_.desk(index.row());
        if (!desk)
            return {width, 0};
        const Lines lines = linesOf(*desk, list_.describe(index.row()), textWidth(width));
        return {width, look_.padding + std::max(glyphSize, int(std::ceil(textHeight(lines)))) + look_.padding
                           + look_.rowGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Desk* desk = list_.desk(index.row());
        if (!desk)
            return;
        const RemoteTeamRow shown = list_.describe(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -look_.rowGap);
        if (shown.selected) {
            QPainterPath path;
            path.addRoundedRect(row, look_.radius, look_.radius);
            painter->fillPath(path, OfficeColors::withAlpha(OfficeColors::mint(), 0.08));
        }
        const QRectF content = row.adjusted(look_.padding, look_.padding, -look_.padding, -look_.padding);

        glyph_->setAgent(*desk, shown.figure);
        glyph_->resize(glyphSize, glyphSize);
        painter->save();
        painter->translate(QPointF(content.left(), content.center().y() - glyphSize / 2.0));
        glyph_->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->restore();

        const qreal left = content.left() + glyphSize + look_.gap;
        const qreal width = textWidth(option.rect.width());
        const Lines lines = linesOf(*desk, shown, width);
        qreal y = content.center().y() - textHeight(lines) / 2;
        const auto draw = [&](const QStringList& texts, const QFont& font, const QColor& colour) {
            const qreal step = QFontMetricsF(font).lineSpacing();
            painter->setFont(font);
            painter->setPen(colour);
            for (const QString& text : texts) {
                painter->drawText(QRectF(left, y, width, step), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += step;
            }
            y += look_.lineGap;
        };
        draw(lines.name, nameFont(), option.palette.color(QPalette::WindowText));
        for (const QStringList& detail : lines.details)
            draw(detail, detailFont(), OfficeColors::muted());

        if (look_.dotSize > 0) {
            const qreal dot = look_.dotSize;
            painter->setPen(Qt::NoPen);
            painter->setBrush(shown.dot);
            painter->drawEllipse(QRectF(content.right() - dot, content.center().y() - dot / 2.0, dot, dot));
        }
        painter->restore();
    }

private:
    struct Lines {
        QStringList name;
        QList<QStringList> details;
    };

    QFont nameFont() const { return OfficeFonts::system(12, look_.nameWeight); }
    static QFont detailFont() { return OfficeFonts::system(10); }
    qreal textWidth(int rowWidth) const
    {
        const int dot = look_.dotSize > 0 ? look_.gap + look_.dotSize : 0;
        return std::max(20, rowWidth - 2 * look_.padding - glyphSize - look_.gap - dot);
    }

    Lines linesOf(const Desk& desk, const RemoteTeamRow& row, qreal width) const
    {
        Lines lines{kit::wrappedLines(desk.name, nameFont(), width, 2), {}};
        for (qsizetype index = 0; index < look_.detailLines.size(); ++index) {
            const QString text = row.details.value(index);
            const int most = look_.detailLines.at(index);
            // A one-line detail always takes its line, even empty, so that rows keep one height.
            lines.details.append(most == 1 ? QStringList{QFontMetricsF(detailFont()).elidedText(text, Qt::ElideRight, width)}
                                           : kit::wrappedLines(text, detailFont(), width, most));
        }
        return lines;
    }

    qreal textHeight(const Lines& lines) const
    {
        qreal height = lines.name.size() * QFontMetricsF(nameFont()).lineSpacing();
        const qreal detail = QFontMetricsF(detailFont()).lineSpacing();
        for (const QStringList& texts : lines.details)
            height += look_.lineGap + texts.size() * detail;
        return height;
    }

    RemoteTeamList& list_;
    RemoteTeamLook look_;
    AgentGlyph* glyph_;
};

RemoteTeamList::RemoteTeamList(const QString& name, const RemoteTeamLook& look, Describe describe, QWidget* parent)
    : QListView(parent), model_(new Model(*this)), describe_(std::move(describe))
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    // The rows show the panel behind them.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
    setModel(model_);
    setItemDelegate(new Delegate(*this, look));
    const auto pick = [this](const QModelIndex& index) {
        if (const Desk* shown = desk(index.row()))
            Q_EMIT picked(*shown);
    };
    connect(this, &QListView::clicked, this, pick);
    connect(this, &QListView::activated, this, pick);
}

void RemoteTeamList::setDesks(const QList<Desk>& desks)
{
    model_->setDesks(desks);
}

const Desk* RemoteTeamList::desk(int row) const
{
    return model_->desk(row);
}

RemoteTeamRow RemoteTeamList::describe(int row) const
{
    const Desk* shown = desk(row);
    return shown && describe_ ? describe_(*shown, row) : RemoteTeamRow();
}

// ---- The floor with its panel ------------------------------------------------------------------

RemoteOfficeFloor::RemoteOfficeFloor(const Parts& parts, RemoteTeamList::Describe describe, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    floor_ = new FloorView(FloorViewInputs{}, this);
    floor_->setObjectName(parts.floor);
    row->addWidget(floor_, 1);
    if (!parts.rule.isEmpty()) {
        auto* rule = new QWidget(this);
        rule->setObjectName(parts.rule);
        rule->setFixedWidth(1);
        OfficeColors::fillBackground(rule, OfficeColors::line());
        row->addWidget(rule);
    }

    panel_ = new QWidget(this);
    panel_->setObjectName(parts.panel);
    panel_->setFixedWidth(parts.panelWidth);
    panel_->setAutoFillBackground(true);
    OfficeColors::fillBackground(panel_, OfficeColors::rail());
    panelColumn_ = new QVBoxLayout(panel_);
    panelColumn_->setContentsMargins(parts.panelMargins);
    panelColumn_->setSpacing(parts.panelSpacing);
    list_ = new RemoteTeamList(parts.list, parts.rows, std::move(describe), panel_);
    panelColumn_->addWidget(list_, 1);
    row->addWidget(panel_);
}

} // namespace lnh
