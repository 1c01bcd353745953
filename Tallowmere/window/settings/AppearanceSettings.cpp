#include "window/settings/AppearanceSettings.h"

#include "model/OfficeState.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor-art/OfficeFurnishingControls.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int kPreviewHeight = 330;

// The theme's name in the design list, and the name beside its swatches.
QString themeTitle(InterfaceTheme theme)
{
    return theme == InterfaceTheme::classicGold ? u"Classic Gold"_s : u"VOQ · Default"_s;
}

QString themeName(InterfaceTheme theme)
{
    return theme == InterfaceTheme::classicGold ? u"Charcoal & warm gold"_s : u"VOQ charcoal & lime"_s;
}

// One colour sample of a theme: a small rounded tile with a faint light edge, so that the darkest
// samples still stand out from the card.
class ThemeSwatch : public QWidget {
public:
    explicit ThemeSwatch(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"themeSwatch"_s);
        setFixedSize(34, 24);
    }

    void setColour(const QColor& colour)
    {
        colour_ = colour;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(tile, colour_);
        QPainterPath edge;
        edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.12 * 255)), 1));
        painter.drawPath(edge);
    }

private:
    QColor colour_;
};

QString companyName(const OfficeStore& store)
{
    return store.state().preferences.value_or(OfficePreferences{}).companyName.value_or(u"Your company"_s);
}

// A toggle row with the room the section gives it above and below.
QWidget* insetToggle(OfficeStore& store, const QString& title, const QString& detail, bool OfficePreferences::*field,
                     QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(settingToggle(store, title, detail, field, holder));
    return holder;
}

} // namespace

OfficeThemeSettings::OfficeThemeSettings(const Office& office, OfficeStore& store, QWidget* parent)
    : QWidget(parent), office_(office), store_(store)
{
    setObjectName(u"officeThemeSettings"_s);
    // The panel stands on the page itself; its headings are the page's light text in every theme.
    OfficeColors::setTextColour(this, QColor(232, 230, 224));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    auto* headingTexts = new QVBoxLayout;
    headingTexts->setSpacing(8);
    QFont headingFont = OfficeFonts::system(24, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    headingTexts->addWidget(
        kit::textLabel(u"interiorHeading"_s, tr("Make room for your team"), headingFont, QColor(), this));
    headingTexts->addWidget(kit::textLabel(
        u"interiorSubtitle"_s, tr("Choose a room, then make it yours. Each office keeps its own interior."),
        OfficeFonts::system(12), OfficeColors::muted(), this, true));
    heading->addLayout(headingTexts, 1);
    auto* showroomButton = new OfficePrimaryButton(tr("Open showroom"), this);
    showroomButton->setObjectName(u"openShowroom"_s);
    showroomButton->setSymbol(u"sofa"_s);
    connect(showroomButton, &QPushButton::clicked, this, &OfficeThemeSettings::openShowroom);
    heading->addWidget(showroomButton, 0, Qt::AlignTop);
    column->addLayout(heading);

    // The preview sits on a rounded dark surface that this widget paints behind it.
    previewFrame_ = new QVBoxLayout;
    previewFrame_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(previewFrame_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(16);
    auto* footerTexts = new QVBoxLayout;
    footerTexts->setSpacing(7);
    templateName_ = kit::textLabel(u"templateName"_s, QString(), OfficeFonts::system(16, QFont::DemiBold), QColor(), this);
    footerTexts->addWidget(templateName_);
    savedFor_ = kit::textLabel(u"savedFor"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
    footerTexts->addWidget(savedFor_);
    footer->addLayout(footerTexts);
    footer->addStretch(1);
    auto* growth = kit::textLabel(
        u"roomGrowth"_s, tr("Rooms grow with your team. Extra agents receive a workstation on another floor."),
        OfficeFonts::system(11), OfficeColors::muted(), this, true);
    growth->setMaximumWidth(290);
    footer->addWidget(growth, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    refresh();
    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
}

Office OfficeThemeSettings::current() const
{
    if (const Office* stored = store_.state().office(office_.id))
        return *stored;
    return office_;
}

OfficeFurnishing OfficeThemeSettings::furnishing() const
{
    return OfficeWindowState::furnishing(current(), companyName(store_));
}

QList<Desk> OfficeThemeSettings::team() const
{
    QList<Desk> team;
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == office_.id && !desk.archived.value_or(false))
            team.append(desk);
    }
    return team;
}

void OfficeThemeSettings::openShowroom()
{
    if (showroom_) {
        showroom_->raise();
        showroom_->activateWindow();
        return;
    }
    const Office office = current();
    const QUuid officeID = office_.id;
    showroom_ = new OfficeFurnishingSheet(
        office.name, furnishing().normalized(), team(), tr("Saved only to this office"),
        [this, officeID](const OfficeFurnishing& chosen) { return store::setOfficeFurnishing(store_, chosen, officeID); },
        this);
    showroom_->setWindowModality(Qt::WindowModal);
    showroom_->setAttribute(Qt::WA_DeleteOnClose);
    showroom_->open();
}

void OfficeThemeSettings::refresh()
{
    const Office office = current();
    const OfficeFurnishing room = furnishing();
    const QList<Desk> agents = team();
    // The preview is drawn from its furnishing, team and name; a new one stands in when any changed.
    if (!preview_ || preview_->furnishing() != room || preview_->agents() != agents
        || preview_->officeName() != office.name) {
        delete preview_;
        preview_ = new OfficeFurnishingPreview(room, agents, office.name, this);
        preview_->setObjectName(u"interiorPreview"_s);
        preview_->setFixedHeight(kPreviewHeight);
        preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        previewFrame_->addWidget(preview_);
    }
    templateName_->setText(title(room.roomTemplate));
    savedFor_->setText(tr("Saved for %1").arg(office.name));
}

void OfficeThemeSettings::paintEvent(QPaintEvent*)
{
    if (!preview_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(preview_->geometry()), 16, 16);
    painter.fillPath(surface, OfficeColors::desk());
}

AppearanceSettings::AppearanceSettings(SettingsPageContext& context, QWidget* parent)
    : QWidget(parent), context_(context)
{
    setObjectName(u"appearanceSettings"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(25);
    column->addWidget(buildDesignCard());
    interior_ = new OfficeThemeSettings(context_.current(), context_.store(), this);
    column->addWidget(interior_);
    column->addWidget(insetToggle(
        context_.store(), tr("Living office"),
        tr("Idle agents walk around the office and return to their desks for tasks. The desktop's reduced "
           "animations setting takes precedence."),
        &OfficePreferences::animateOffice, this));
    column->addWidget(insetToggle(
        context_.store(), tr("Show desk activity"),
        tr("Shows the current activity above each workstation. Questions and missing sign-ins remain visible."),
        &OfficePreferences::showWorkActivity, this));

    refreshTheme();
    connect(&context_.store(), &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refreshTheme();
    });
}

QWidget* AppearanceSettings::buildDesignCard()
{
    auto* card = new SettingCard(tr("Interface design"),
                                 tr("Applies to this app, including all offices and dialogs. Room templates, "
                                    "furniture and wall colours remain independent."),
                                 this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    themeSelect_ = new OfficeSelect(tr("Design"), false, content);
    themeSelect_->setObjectName(u"designSelect"_s);
    QList<OfficeSelectOption> options;
    for (const InterfaceTheme theme : {InterfaceTheme::voq, InterfaceTheme::classicGold})
        options.append({QVariant::fromValue(int(theme)), themeTitle(theme)});
    themeSelect_->setOptions(options);
    connect(themeSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        OfficePreferences preferences = context_.store().state().preferences.value_or(OfficePreferences{});
        preferences.interfaceTheme = InterfaceTheme(value.toInt());
        store::setPreferences(context_.store(), preferences);
    });
    column->addWidget(themeSelect_);

    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(9);
    for (int index = 0; index < 4; ++index) {
        auto* swatch = new ThemeSwatch(content);
        swatches_.append(swatch);
        swatchRow->addWidget(swatch, 0, Qt::AlignVCenter);
    }
    themeName_ = kit::textLabel(u"themeName"_s, OfficeFonts::system(11), OfficeColors::muted(), content);
    swatchRow->addWidget(themeName_, 0, Qt::AlignVCenter);
    swatchRow->addStretch(1);
    column->addLayout(swatchRow);

    column->addWidget(kit::textLabel(u"themeNote"_s,
                                     tr("Changes apply immediately and are kept after restarting the app."),
                                     OfficeFonts::system(11), OfficeColors::muted(), content, true));
    card->setContent(content);
    return card;
}

void AppearanceSettings::refreshTheme()
{
    const InterfaceTheme theme = OfficeAppearance::preferredTheme(context_.store().state().preferences);
    themeSelect_->setSelection(QVariant::fromValue(int(theme)));
    const std::array<quint32, 4> colours = OfficeColors::swatches(theme);
    for (qsizetype index = 0; index < swatches_.size(); ++index)
        static_cast<ThemeSwatch*>(swatches_[index])->setColour(QColor::fromRgb(colours[size_t(index)]));
    themeName_->setText(themeName(theme));
}

} // namespace lnh
