#include "viewblocks/kit/SettingCard.h"

#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The card is the same dark grey whatever the theme, so its own text is always light.
const QColor kCardFill(0x1A, 0x1A, 0x1C);
const QColor kCardEdge(255, 255, 255, qRound(0.065 * 255));
const QColor kTitleText(255, 255, 255, qRound(0.92 * 255));
constexpr qreal kCornerRadius = 14;

// The rule between heading and content: one point of the line colour with a point of room above
// and below.
class CardRule : public QWidget {
public:
    explicit CardRule(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"cardRule"_s);
        setFixedHeight(3);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 1, width(), 1), OfficeColors::withAlpha(OfficeColors::line(), 0.65));
    }
};

} // namespace

SettingCard::SettingCard(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent)
{
    OfficeColors::setTextColour(this, kTitleText);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(22, 22, 22, 22);
    column_->setSpacing(15);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    QFont titleFont = OfficeFonts::system(14, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
    title_ = kit::textLabel(u"cardTitle"_s, titleFont, kTitleText, this);
    title_->setText(title);
    heading->addWidget(title_);
    detail_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 4, this);
    detail_->setObjectName(u"cardDetail"_s);
    setDetail(detail);
    heading->addWidget(detail_);
    column_->addLayout(heading);
    column_->addWidget(new CardRule(this));
    // A card given more height than it needs keeps its parts at the top.
    column_->addStretch(1);
}

QString SettingCard::title() const
{
    return title_->text();
}

QString SettingCard::detail() const
{
    return detail_->text();
}

void SettingCard::setDetail(const QString& detail)
{
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

void SettingCard::setContent(QWidget* content)
{
    delete content_;
    content_ = content;
    if (content_)
        column_->insertWidget(column_->count() - 1, content_);
}

QVBoxLayout* SettingCard::setColumnContent(int spacing)
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    setContent(content);
    return column;
}

void SettingCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintEdgedBody(painter, QRectF(rect()), kCornerRadius, kCardFill, kCardEdge);
}

QWidget* settingToggle(OfficeStore& store, const QString& title, const QString& detail,
                       bool OfficePreferences::*field, QWidget* parent)
{
    return settingToggle(
        store, title, detail, [field](const OfficePreferences& preferences) { return preferences.*field; },
        [field](OfficePreferences& preferences, bool on) { preferences.*field = on; }, parent);
}

QWidget* settingToggle(OfficeStore& store, const QString& title, const QString& detail,
                       std::function<bool(const OfficePreferences&)> read,
                       std::function<void(OfficePreferences&, bool)> write, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"settingToggle"_s);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    auto* titleLabel = kit::textLabel(u"toggleTitle"_s, title, OfficeFonts::system(13, QFont::Medium), QColor(), row);
    texts->addWidget(titleLabel);
    auto* detailLabel = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, row);
    detailLabel->setObjectName(u"toggleDetail"_s);
    detailLabel->setText(detail);
    detailLabel->setVisible(!detail.isEmpty());
    texts->addWidget(detailLabel);
    layout->addLayout(texts, 1);

    auto* control = new QCheckBox(row);
    control->setObjectName(u"toggleSwitch"_s);
    control->setAccessibleName(title);
    layout->addWidget(control, 0, Qt::AlignTop);

    auto stored = [&store] { return store.state().preferences.value_or(OfficePreferences{}); };
    auto show = [control, stored, read] {
        const QSignalBlocker quiet(control);
        control->setChecked(read(stored()));
    };
    show();
    QObject::connect(&store, &OfficeStore::changed, control, [show](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            show();
    });
    QObject::connect(control, &QCheckBox::toggled, control, [&store, stored, write, show](bool on) {
        OfficePreferences preferences = stored();
        write(preferences, on);
        store::setPreferences(store, preferences);
        // A value the store would not keep snaps back to what it holds.
        show();
    });
    return row;
}

} // namespace lnh
