#include "viewblocks/floor-art/OfficeFurnishingSheet.h"

#include "viewblocks/floor-art/OfficeFurnishingControls.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace lnh {

namespace {

// Text the sheet does not colour itself: the sheet is always dark.
const QColor lightText(232, 230, 224);
const QColor miniatureBackdrop(21, 23, 24);

// The sentence every failed save begins with.
const QString saveFailure = QStringLiteral("The room could not be saved.");

template <class Finish>
struct FinishLook {
    Finish finish;
    QString name;
    quint32 primary;
    quint32 secondary;
};

const std::array<FinishLook<OfficeWallFinish>, 6>& wallLooks()
{
    using W = OfficeWallFinish;
    static const std::array<FinishLook<W>, 6> looks{{
        {W::teal, QStringLiteral("Deep teal"), 0x294B4D, 0x79634E},
        {W::ivory, QStringLiteral("Warm ivory"), 0xAAA18B, 0xE5DBC2},
        {W::sage, QStringLiteral("Garden sage"), 0x426958, 0xD5DDBD},
        {W::brick, QStringLiteral("Terracotta brick"), 0x945B49, 0x566768},
        {W::midnight, QStringLiteral("Midnight blue"), 0x283B52, 0x526477},
        {W::clay, QStringLiteral("Soft clay"), 0x9E7768, 0xDEC7A9},
    }};
    return looks;
}

const std::array<FinishLook<OfficeFloorFinish>, 4>& floorLooks()
{
    using F = OfficeFloorFinish;
    static const std::array<FinishLook<F>, 4> looks{{
        {F::oak, QStringLiteral("Oak"), 0xB08A60, 0x9C7450},
        {F::walnut, QStringLiteral("Walnut"), 0x795B44, 0x6F513D},
        {F::limestone, QStringLiteral("Limestone"), 0xD0C8AE, 0xC4BDA6},
        {F::concrete, QStringLiteral("Concrete"), 0x81837E, 0x777F7B},
    }};
    return looks;
}

const std::array<FinishLook<OfficeDeskFinish>, 4>& deskLooks()
{
    using D = OfficeDeskFinish;
    static const std::array<FinishLook<D>, 4> looks{{
        {D::oak, QStringLiteral("Natural oak"), 0xC2955D, 0x795C3D},
        {D::walnut, QStringLiteral("Dark walnut"), 0x876046, 0x513C30},
        {D::white, QStringLiteral("Chalk white"), 0xE2DDCB, 0xA7A695},
        {D::graphite, QStringLiteral("Graphite"), 0x68736F, 0x3B4B48},
    }};
    return looks;
}

template <class Finish, std::size_t N>
QString finishName(const std::array<FinishLook<Finish>, N>& looks, Finish finish)
{
    for (const FinishLook<Finish>& look : looks) {
        if (look.finish == finish)
            return look.name;
    }
    return {};
}

QString templateSymbol(OfficeRoomTemplate roomTemplate)
{
    switch (roomTemplate) {
    case OfficeRoomTemplate::studio:
        return QStringLiteral("moon.stars");
    case OfficeRoomTemplate::library:
        return QStringLiteral("books.vertical");
    case OfficeRoomTemplate::workshop:
        return QStringLiteral("wrench.and.screwdriver");
    case OfficeRoomTemplate::conservatory:
        return QStringLiteral("leaf");
    case OfficeRoomTemplate::executive:
        return QStringLiteral("building.2");
    case OfficeRoomTemplate::loft:
        return QStringLiteral("paintpalette");
    }
    return {};
}

QString decorSymbol(OfficeDecorItem item)
{
    switch (item) {
    case OfficeDecorItem::plants:
        return QStringLiteral("leaf");
    case OfficeDecorItem::bookcases:
        return QStringLiteral("books.vertical");
    case OfficeDecorItem::lounge:
        return QStringLiteral("sofa");
    case OfficeDecorItem::coffeeBar:
        return QStringLiteral("cup.and.saucer");
    }
    return {};
}

QString decorDescription(OfficeDecorItem item)
{
    switch (item) {
    case OfficeDecorItem::plants:
        return QStringLiteral("Green corners and tall planters");
    case OfficeDecorItem::bookcases:
        return QStringLiteral("Books, tools and project collections");
    case OfficeDecorItem::lounge:
        return QStringLiteral("Shared sofas and quiet reading seats");
    case OfficeDecorItem::coffeeBar:
        return QStringLiteral("A place for a quick break");
    }
    return {};
}

QString densityDescription(OfficeSpaceDensity density)
{
    switch (density) {
    case OfficeSpaceDensity::spacious:
        return QStringLiteral("More breathing room between smaller teams.");
    case OfficeSpaceDensity::balanced:
        return QStringLiteral("A comfortable mix of focused work and shared space.");
    case OfficeSpaceDensity::compact:
        return QStringLiteral("More workstations together on each floor.");
    }
    return {};
}

// A raw value with its first letter capitalised: "spacious" reads "Spacious".
QString capitalised(QLatin1StringView raw)
{
    QString text(raw);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

qint64 limitedCount(qint64 count)
{
    return std::clamp<qint64>(count, 0, OfficeFurnishing::maximumDecorCount);
}

QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont monospaced(QFont font)
{
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

QLabel* label(const QString& name, const QFont& font, QWidget* parent, const QString& text = {})
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(name);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    return shown;
}

// A wrapping label with a little room between its lines.
QLabel* paragraph(const QString& name, qreal size, qreal lineSpacing, QWidget* parent)
{
    QLabel* shown = label(name, OfficeFonts::system(size), parent);
    shown->setTextFormat(Qt::RichText);
    shown->setWordWrap(true);
    shown->setProperty("lineSpacing", lineSpacing);
    return shown;
}

void setParagraph(QLabel& shown, const QString& text)
{
    const qreal extra = shown.property("lineSpacing").toReal();
    const int height = shown.fontMetrics().height();
    shown.setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                      .arg(int(height + extra))
                      .arg(text.toHtmlEscaped()));
    shown.setProperty("plain", text);
}

QString paragraphText(const QLabel& shown)
{
    return shown.property("plain").toString();
}

void showSymbol(QLabel& shown, const QString& symbol, const QColor& colour, qreal points)
{
    shown.setPixmap(OfficeIcons::pixmap(symbol, colour, points, shown.devicePixelRatioF()));
}

// A plain widget that paints itself from a function; for rules, the emblem tile and the surfaces.
class Painted : public QWidget {
public:
    Painted(std::function<void(QWidget&, QPainter&)> paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint))
    {
        connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paint_(*this, painter);
    }

private:
    std::function<void(QWidget&, QPainter&)> paint_;
};

QWidget* rule(Qt::Orientation orientation, qreal opacity, QWidget* parent)
{
    auto* line = new Painted(
        [opacity](QWidget& self, QPainter& painter) {
            painter.fillRect(self.rect(), OfficeColors::withAlpha(OfficeColors::line(), opacity));
        },
        parent);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        line->setFixedWidth(1);
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    return line;
}

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QScrollArea* scrollColumn(const QString& name, QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    content->setAutoFillBackground(false);
    // Quiet scroll indicators on the dark columns.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 3px; min-height: 20px;"
        " margin: 1px 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    return area;
}

} // namespace

struct OfficeFurnishingSheet::Controls {
    QMap<OfficeRoomTemplate, OfficeTemplateCard*> cards;
    QMap<OfficeWallFinish, OfficeMaterialSwatch*> walls;
    QMap<OfficeFloorFinish, OfficeMaterialSwatch*> floors;
    QMap<OfficeDeskFinish, OfficeMaterialSwatch*> desks;
    QMap<OfficeDecorItem, OfficeDecorCounter*> counters;
    QLabel* emblem = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* storageNote = nullptr;
    QLabel* galleryNote = nullptr;
    QLabel* galleryNoteSymbol = nullptr;
    QLabel* gallerySubtitle = nullptr;
    QLabel* captionSymbol = nullptr;
    QLabel* captionTitle = nullptr;
    QLabel* captionSubtitle = nullptr;
    QLabel* live = nullptr;
    QLabel* wallsValue = nullptr;
    QLabel* floorValue = nullptr;
    QLabel* desksValue = nullptr;
    QList<QLabel*> decorSymbols;
    QList<QLabel*> mutedLabels;
    QLabel* densityFigure = nullptr;
    QLabel* densityText = nullptr;
    QWidget* issueRow = nullptr;
    QLabel* issueSymbol = nullptr;
    QLabel* issueText = nullptr;
    QWidget* statusDot = nullptr;
    QLabel* statusText = nullptr;
};

OfficeFurnishingSheet::OfficeFurnishingSheet(QString officeName, const OfficeFurnishing& initial, QList<Desk> agents,
                                             QString storageNote, Save onSave, QWidget* parent)
    : QDialog(parent), officeName_(std::move(officeName)), initial_(initial.normalized()), agents_(std::move(agents)),
      storageNote_(std::move(storageNote)), onSave_(std::move(onSave)), draft_(initial_),
      controls_(std::make_unique<Controls>())
{
    setObjectName(QStringLiteral("officeFurnishingSheet"));
    setWindowTitle(tr("Office showroom"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    OfficeColors::setTextColour(this, lightText);

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);
    sheet->addLayout(buildHeader());
    sheet->addWidget(rule(Qt::Horizontal, 1, this));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    sheet->addLayout(body, 1);
    body->addWidget(buildGallery());
    body->addWidget(rule(Qt::Vertical, 1, this));
    body->addWidget(buildEditor(), 1);
    sheet->addWidget(rule(Qt::Horizontal, 1, this));
    sheet->addLayout(buildFooter());

    // Return presses "Apply to office" wherever the focus is; Escape reaches reject() by itself.
    cancelButton_->setAutoDefault(false);
    applyButton_->setAutoDefault(false);
    applyButton_->setDefault(true);
    connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(applyButton_, &QAbstractButton::clicked, this, &OfficeFurnishingSheet::apply);

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &OfficeFurnishingSheet::refresh);
    refresh();
}

// The sheet's emblem and title, and where the choice is stored.
QHBoxLayout* OfficeFurnishingSheet::buildHeader()
{
    Controls& c = *controls_;
    auto* header = new QHBoxLayout;
    header->setContentsMargins(26, 20, 26, 20);
    header->setSpacing(16);
    auto* emblem = new Painted(
        [](QWidget& self, QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(roundedPath(self.rect(), 13), OfficeColors::withAlpha(OfficeColors::mint(), 0.08));
        },
        this);
    emblem->setFixedSize(48, 48);
    auto* emblemLayout = new QVBoxLayout(emblem);
    emblemLayout->setContentsMargins(0, 0, 0, 0);
    c.emblem = kit::symbolLabel(QStringLiteral("emblem"), emblem);
    emblemLayout->addWidget(c.emblem);
    header->addWidget(emblem);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addStretch(1);
    titles->addWidget(label(QStringLiteral("title"), tracked(OfficeFonts::system(25, QFont::DemiBold), -0.65), this,
                            tr("Office showroom")));
    c.subtitle = label(QStringLiteral("subtitle"), OfficeFonts::system(12), this,
                       tr("A new home for ") + officeName_);
    c.mutedLabels << c.subtitle;
    titles->addWidget(c.subtitle);
    titles->addStretch(1);
    header->addLayout(titles);
    header->addSpacing(14);
    header->addStretch(1);
    auto* designed = new QVBoxLayout;
    designed->setSpacing(5);
    designed->addStretch(1);
    designed->addWidget(label(QStringLiteral("designedBy"), OfficeFonts::system(11, QFont::Medium), this,
                              tr("Designed by you")),
                        0, Qt::AlignRight);
    c.storageNote = label(QStringLiteral("storageNote"), OfficeFonts::system(10), this, storageNote_);
    c.mutedLabels << c.storageNote;
    designed->addWidget(c.storageNote, 0, Qt::AlignRight);
    designed->addStretch(1);
    header->addLayout(designed);
    return header;
}

// The rooms to start from, two to a row, on a column of its own that scrolls.
QWidget* OfficeFurnishingSheet::buildGallery()
{
    Controls& c = *controls_;
    auto* galleryContent = new QWidget;
    auto* gallery = new QVBoxLayout(galleryContent);
    gallery->setContentsMargins(22, 22, 22, 22);
    gallery->setSpacing(17);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(6);
    intro->addWidget(label(QStringLiteral("findYourRoom"), tracked(OfficeFonts::system(16, QFont::DemiBold), -0.25),
                           galleryContent, tr("Find your room")));
    c.gallerySubtitle = paragraph(QStringLiteral("gallerySubtitle"), 11, 3, galleryContent);
    setParagraph(*c.gallerySubtitle,
                 tr("Choose a starting point. Every finish and piece of furniture can be changed."));
    c.mutedLabels << c.gallerySubtitle;
    intro->addWidget(c.gallerySubtitle);
    gallery->addLayout(intro);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(13);
    int position = 0;
    for (OfficeRoomTemplate roomTemplate : allCases<OfficeRoomTemplate>()) {
        auto* card = new OfficeTemplateCard(roomTemplate, roomTemplate == draft_.roomTemplate, defaults(roomTemplate),
                                            agents_, [this, roomTemplate] { choose(roomTemplate); }, galleryContent);
        c.cards.insert(roomTemplate, card);
        grid->addWidget(card, position / 2, position % 2);
        ++position;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    gallery->addLayout(grid);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    c.galleryNoteSymbol = kit::symbolLabel(QStringLiteral("galleryNoteSymbol"), galleryContent);
    note->addWidget(c.galleryNoteSymbol, 0, Qt::AlignTop);
    c.galleryNote = paragraph(QStringLiteral("galleryNote"), 10, 3, galleryContent);
    setParagraph(*c.galleryNote, tr("Your agents and work stay right where they are."));
    c.mutedLabels << c.galleryNote;
    note->addWidget(c.galleryNote, 1);
    gallery->addLayout(note);
    gallery->addStretch(1);
    QScrollArea* galleryArea = scrollColumn(QStringLiteral("gallery"), galleryContent, this);
    galleryArea->setFixedWidth(400);
    auto* galleryBackground = new Painted(
        [](QWidget& self, QPainter& painter) {
            painter.fillRect(self.rect(), OfficeColors::withAlpha(OfficeColors::desk(), 0.6));
        },
        this);
    auto* galleryHolder = new QVBoxLayout(galleryBackground);
    galleryHolder->setContentsMargins(0, 0, 0, 0);
    galleryHolder->addWidget(galleryArea);
    galleryBackground->setFixedWidth(400);
    return galleryBackground;
}

// The miniature of the room with its caption, then the sections that furnish it, in a column that
// scrolls.
QWidget* OfficeFurnishingSheet::buildEditor()
{
    auto* editorContent = new QWidget;
    auto* editor = new QVBoxLayout(editorContent);
    editor->setContentsMargins(22, 22, 22, 22);
    editor->setSpacing(22);
    editor->addWidget(buildPreview(editorContent));

    auto* sections = new QVBoxLayout;
    sections->setSpacing(17);
    sections->addLayout(buildFurnishingTitle(editorContent));
    sections->addLayout(buildFinishes(editorContent));
    sections->addWidget(rule(Qt::Horizontal, 0.7, editorContent));
    sections->addLayout(buildDecor(editorContent));
    sections->addWidget(rule(Qt::Horizontal, 0.7, editorContent));
    sections->addLayout(buildDensity(editorContent));
    editor->addLayout(sections);
    editor->addStretch(1);
    return scrollColumn(QStringLiteral("editor"), editorContent, this);
}

QWidget* OfficeFurnishingSheet::buildPreview(QWidget* editorContent)
{
    Controls& c = *controls_;
    auto* previewFrame = new Painted(
        [](QWidget& self, QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            const QPainterPath shape = roundedPath(self.rect(), 13);
            painter.fillPath(shape, OfficeColors::desk());
            painter.save();
            painter.setClipPath(shape);
            painter.fillRect(QRectF(0, 0, self.width(), 12 + 222), miniatureBackdrop);
            painter.restore();
            painter.setPen(QPen(OfficeColors::line(), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(self.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12.5, 12.5);
        },
        editorContent);
    previewFrame->setObjectName(QStringLiteral("previewFrame"));
    auto* previewColumn = new QVBoxLayout(previewFrame);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(0);
    auto* miniature = new QVBoxLayout;
    miniature->setContentsMargins(12, 12, 12, 0);
    preview_ = new OfficeFurnishingPreview(draft_, agents_, officeName_, previewFrame);
    preview_->setFixedHeight(222);
    miniature->addWidget(preview_);
    previewColumn->addLayout(miniature);
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(16, 16, 16, 16);
    caption->setSpacing(10);
    c.captionSymbol = kit::symbolLabel(QStringLiteral("captionSymbol"), previewFrame);
    caption->addWidget(c.captionSymbol);
    auto* captionTexts = new QVBoxLayout;
    captionTexts->setSpacing(4);
    c.captionTitle = label(QStringLiteral("captionTitle"), OfficeFonts::system(14, QFont::DemiBold), previewFrame);
    captionTexts->addWidget(c.captionTitle);
    c.captionSubtitle = label(QStringLiteral("captionSubtitle"), OfficeFonts::system(10), previewFrame);
    c.captionSubtitle->setWordWrap(true);
    c.mutedLabels << c.captionSubtitle;
    captionTexts->addWidget(c.captionSubtitle);
    caption->addLayout(captionTexts, 1);
    c.live = label(QStringLiteral("livePreview"), tracked(monospaced(OfficeFonts::system(8, QFont::DemiBold)), 0.7),
                   previewFrame, tr("LIVE PREVIEW"));
    caption->addWidget(c.live);
    previewColumn->addLayout(caption);
    return previewFrame;
}

// "Furnishing", and the button that puts the room's defaults back.
QHBoxLayout* OfficeFurnishingSheet::buildFurnishingTitle(QWidget* editorContent)
{
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(label(QStringLiteral("furnishingTitle"), tracked(OfficeFonts::system(18, QFont::DemiBold), -0.3),
                              editorContent, tr("Furnishing")));
    titleRow->addStretch(1);
    resetButton_ = new OfficeQuietButton(tr("Reset room"), true, editorContent);
    resetButton_->setObjectName(QStringLiteral("resetRoom"));
    resetButton_->setToolTip(tr("Restore the selected room's original finishes, furniture and spacing. Changes are "
                                "not saved yet."));
    resetButton_->setAutoDefault(false);
    connect(resetButton_, &QAbstractButton::clicked, this, &OfficeFurnishingSheet::resetRoom);
    titleRow->addWidget(resetButton_);
    return titleRow;
}

// The walls, floor and desks, each a row of swatches under its title and the chosen finish.
QVBoxLayout* OfficeFurnishingSheet::buildFinishes(QWidget* editorContent)
{
    Controls& c = *controls_;
    auto* materials = new QVBoxLayout;
    materials->setSpacing(17);
    auto finishRow = [&](const QString& name, const QString& title, QLabel*& value) {
        auto* row = new QVBoxLayout;
        row->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->addWidget(label(name + QStringLiteral("Title"), OfficeFonts::system(12, QFont::DemiBold), editorContent,
                             title));
        top->addStretch(1);
        value = label(name + QStringLiteral("Value"), OfficeFonts::system(10), editorContent);
        c.mutedLabels << value;
        top->addWidget(value);
        row->addLayout(top);
        auto* swatches = new QHBoxLayout;
        swatches->setSpacing(10);
        row->addLayout(swatches);
        materials->addLayout(row);
        return swatches;
    };
    // One swatch per finish; a swatch's action changes that one field of the draft.
    auto addSwatches = [&](QHBoxLayout* row, const auto& looks, auto& swatches, auto field) {
        for (const auto& look : looks) {
            auto* swatch = new OfficeMaterialSwatch(look.name, look.primary, look.secondary, false,
                                                    [this, field, finish = look.finish] {
                                                        OfficeFurnishing next = draft_;
                                                        next.*field = finish;
                                                        setDraft(next);
                                                    },
                                                    editorContent);
            swatches.insert(look.finish, swatch);
            row->addWidget(swatch);
        }
        row->addStretch(1);
    };
    addSwatches(finishRow(QStringLiteral("walls"), tr("Walls"), c.wallsValue), wallLooks(), c.walls,
                &OfficeFurnishing::walls);
    addSwatches(finishRow(QStringLiteral("floor"), tr("Floor"), c.floorValue), floorLooks(), c.floors,
                &OfficeFurnishing::floor);
    addSwatches(finishRow(QStringLiteral("desks"), tr("Desks"), c.desksValue), deskLooks(), c.desks,
                &OfficeFurnishing::desks);
    return materials;
}

// A counter for each piece of decor.
QVBoxLayout* OfficeFurnishingSheet::buildDecor(QWidget* editorContent)
{
    Controls& c = *controls_;
    auto* furniture = new QVBoxLayout;
    furniture->setSpacing(14);
    furniture->addWidget(label(QStringLiteral("finishingTouches"), OfficeFonts::system(13, QFont::DemiBold),
                               editorContent, tr("The finishing touches")));
    for (OfficeDecorItem item : allCases<OfficeDecorItem>()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel* symbol = kit::symbolLabel(QStringLiteral("decorSymbol"), editorContent);
        symbol->setProperty("symbol", decorSymbol(item));
        symbol->setFixedSize(29, 30);
        c.decorSymbols << symbol;
        row->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(label(QStringLiteral("decorTitle"), OfficeFonts::system(12, QFont::Medium), editorContent,
                               title(item)));
        QLabel* description = label(QStringLiteral("decorDescription"), OfficeFonts::system(10), editorContent,
                                    decorDescription(item));
        c.mutedLabels << description;
        texts->addWidget(description);
        row->addLayout(texts);
        row->addSpacing(10);
        row->addStretch(1);
        auto* counter = new OfficeDecorCounter(item, limitedCount(draft_.decor.value(item, 0)), [this, item](qint64 count) {
            OfficeFurnishing next = draft_;
            next.decor.insert(item, limitedCount(count));
            setDraft(next);
        }, editorContent);
        c.counters.insert(item, counter);
        row->addWidget(counter);
        furniture->addLayout(row);
    }
    return furniture;
}

// "Room to grow": the density of the room and what it means.
QVBoxLayout* OfficeFurnishingSheet::buildDensity(QWidget* editorContent)
{
    Controls& c = *controls_;
    auto* space = new QVBoxLayout;
    space->setSpacing(11);
    auto* spaceTop = new QHBoxLayout;
    spaceTop->addWidget(label(QStringLiteral("roomToGrow"), OfficeFonts::system(13, QFont::DemiBold), editorContent,
                              tr("Room to grow")));
    spaceTop->addStretch(1);
    c.densityFigure = label(QStringLiteral("densityFigure"), monospaced(OfficeFonts::system(10)), editorContent);
    c.mutedLabels << c.densityFigure;
    spaceTop->addWidget(c.densityFigure);
    space->addLayout(spaceTop);
    densityControl_ = new OfficeSegmentedControl(tr("Room density"), editorContent);
    QList<OfficeSelectOption> options;
    for (OfficeSpaceDensity density : allCases<OfficeSpaceDensity>())
        options.append({QString(rawValue(density)), capitalised(rawValue(density)), true, std::nullopt});
    densityControl_->setOptions(options);
    connect(densityControl_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        if (std::optional<OfficeSpaceDensity> density = enumFromRaw<OfficeSpaceDensity>(value.toString())) {
            OfficeFurnishing next = draft_;
            next.density = *density;
            setDraft(next);
        }
    });
    space->addWidget(densityControl_);
    c.densityText = paragraph(QStringLiteral("densityText"), 10, 3, editorContent);
    c.mutedLabels << c.densityText;
    space->addWidget(c.densityText);
    return space;
}

// The message of a failed save, the status of the draft and the sheet's two buttons.
QVBoxLayout* OfficeFurnishingSheet::buildFooter()
{
    Controls& c = *controls_;
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(26, 16, 26, 16);
    footer->setSpacing(10);
    c.issueRow = new QWidget(this);
    c.issueRow->setObjectName(QStringLiteral("saveIssue"));
    auto* issue = new QHBoxLayout(c.issueRow);
    issue->setContentsMargins(0, 0, 0, 0);
    issue->setSpacing(6);
    c.issueSymbol = kit::symbolLabel(QStringLiteral("issueSymbol"), c.issueRow);
    issue->addWidget(c.issueSymbol, 0, Qt::AlignTop);
    c.issueText = label(QStringLiteral("issueText"), OfficeFonts::system(11), c.issueRow);
    c.issueText->setWordWrap(true);
    c.issueText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    issue->addWidget(c.issueText, 1);
    c.issueRow->hide();
    footer->addWidget(c.issueRow);
    auto* status = new QHBoxLayout;
    status->setSpacing(12);
    c.statusDot = new Painted(
        [this](QWidget& self, QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(statusDotColour());
            painter.drawEllipse(QRectF(self.rect()));
        },
        this);
    c.statusDot->setObjectName(QStringLiteral("statusDot"));
    c.statusDot->setFixedSize(5, 5);
    status->addWidget(c.statusDot, 0, Qt::AlignVCenter);
    c.statusText = label(QStringLiteral("statusText"), OfficeFonts::system(11), this);
    c.mutedLabels << c.statusText;
    status->addWidget(c.statusText);
    status->addStretch(1);
    cancelButton_ = new OfficeQuietButton(tr("Cancel"), false, this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    applyButton_ = new OfficePrimaryButton(tr("Apply to office"), this);
    applyButton_->setObjectName(QStringLiteral("applyToOffice"));
    status->addWidget(cancelButton_);
    status->addWidget(applyButton_);
    footer->addLayout(status);
    return footer;
}

OfficeFurnishingSheet::~OfficeFurnishingSheet() = default;

bool OfficeFurnishingSheet::atTemplateDefaults() const
{
    return draft_.normalized() == defaults(draft_.roomTemplate).normalized();
}

bool OfficeFurnishingSheet::isCurrentRoom() const
{
    return draft_.normalized() == initial_;
}

void OfficeFurnishingSheet::choose(OfficeRoomTemplate roomTemplate)
{
    if (roomTemplate == draft_.roomTemplate)
        return;
    roomDrafts_.insert(draft_.roomTemplate, draft_);
    setDraft(roomDrafts_.value(roomTemplate, defaults(roomTemplate)));
}

void OfficeFurnishingSheet::resetRoom()
{
    setDraft(defaults(draft_.roomTemplate));
}

void OfficeFurnishingSheet::apply()
{
    if (saving_)
        return;
    saving_ = true;
    whenFinished(this, onSave_(draft_.normalized()), [](OfficeFurnishingSheet& sheet, const Expected<void>& saved) {
        sheet.saving_ = false;
        if (saved) {
            sheet.accept();
            return;
        }
        sheet.saveIssue_ = saveIssueText(saved.error().localizedDescription());
        sheet.refresh();
    });
}

QString OfficeFurnishingSheet::saveIssueText(const QString& description)
{
    // The store's own fallback already is a whole sentence of this kind; saying it twice helps no one.
    if (description.startsWith(saveFailure))
        return description;
    return saveFailure + QLatin1Char(' ') + description;
}

OfficeTemplateCard* OfficeFurnishingSheet::card(OfficeRoomTemplate roomTemplate) const
{
    return controls_->cards.value(roomTemplate);
}

OfficeMaterialSwatch* OfficeFurnishingSheet::wallSwatch(OfficeWallFinish finish) const
{
    return controls_->walls.value(finish);
}

OfficeMaterialSwatch* OfficeFurnishingSheet::floorSwatch(OfficeFloorFinish finish) const
{
    return controls_->floors.value(finish);
}

OfficeMaterialSwatch* OfficeFurnishingSheet::deskSwatch(OfficeDeskFinish finish) const
{
    return controls_->desks.value(finish);
}

OfficeDecorCounter* OfficeFurnishingSheet::counter(OfficeDecorItem item) const
{
    return controls_->counters.value(item);
}

QString OfficeFurnishingSheet::captionSubtitle() const
{
    return controls_->captionSubtitle->text();
}

QString OfficeFurnishingSheet::statusText() const
{
    return controls_->statusText->text();
}

QColor OfficeFurnishingSheet::statusDotColour() const
{
    return isCurrentRoom() ? OfficeColors::muted() : OfficeColors::mint();
}

QString OfficeFurnishingSheet::densityFigure() const
{
    return controls_->densityFigure->text();
}

QString OfficeFurnishingSheet::densityText() const
{
    return paragraphText(*controls_->densityText);
}

QString OfficeFurnishingSheet::shownSaveIssue() const
{
    return controls_->issueRow->isHidden() ? QString() : controls_->issueText->text();
}

void OfficeFurnishingSheet::setDraft(const OfficeFurnishing& draft)
{
    draft_ = draft;
    refresh();
}

void OfficeFurnishingSheet::refresh()
{
    Controls& c = *controls_;
    const QColor muted = OfficeColors::muted();
    const QColor mint = OfficeColors::mint();
    OfficeColors::fillBackground(this, OfficeColors::panel());
    for (QLabel* shown : c.mutedLabels)
        OfficeColors::setTextColour(shown, muted);

    showSymbol(*c.emblem, QStringLiteral("chair.lounge"), mint, 24);
    showSymbol(*c.galleryNoteSymbol, QStringLiteral("person.2"), muted, 10);
    for (QLabel* symbol : c.decorSymbols)
        showSymbol(*symbol, symbol->property("symbol").toString(), muted, 15);

    for (auto [roomTemplate, card] : c.cards.asKeyValueRange()) {
        const bool selected = roomTemplate == draft_.roomTemplate;
        card->setSelected(selected);
        card->setFurnishing(selected ? draft_ : roomDrafts_.value(roomTemplate, defaults(roomTemplate)));
    }

    preview_->setFurnishing(draft_);
    const bool atDefaults = atTemplateDefaults();
    showSymbol(*c.captionSymbol, templateSymbol(draft_.roomTemplate), mint, 17);
    c.captionTitle->setText(title(draft_.roomTemplate));
    c.captionSubtitle->setText(atDefaults ? summary(draft_.roomTemplate) : tr("Your custom edition"));
    OfficeColors::setTextColour(c.live, OfficeColors::green());
    resetButton_->setVisible(!atDefaults);

    for (auto [finish, swatch] : c.walls.asKeyValueRange())
        swatch->setSelected(finish == draft_.walls);
    for (auto [finish, swatch] : c.floors.asKeyValueRange())
        swatch->setSelected(finish == draft_.floor);
    for (auto [finish, swatch] : c.desks.asKeyValueRange())
        swatch->setSelected(finish == draft_.desks);
    c.wallsValue->setText(finishName(wallLooks(), draft_.walls));
    c.floorValue->setText(finishName(floorLooks(), draft_.floor));
    c.desksValue->setText(finishName(deskLooks(), draft_.desks));

    for (auto [item, counter] : c.counters.asKeyValueRange())
        counter->setValue(limitedCount(draft_.decor.value(item, 0)));

    densityControl_->setSelection(QString(rawValue(draft_.density)));
    c.densityFigure->setText(tr("Up to %1 desks / floor").arg(workstationsPerFloor(draft_.density)));
    setParagraph(*c.densityText,
                 densityDescription(draft_.density) +
                     tr(" Every agent receives a desk automatically. The room grows with the team, with extra floors "
                        "when needed."));

    c.issueRow->setVisible(saveIssue_.has_value());
    if (saveIssue_) {
        c.issueText->setText(*saveIssue_);
        OfficeColors::setTextColour(c.issueText, OfficeColors::orange());
        showSymbol(*c.issueSymbol, QStringLiteral("exclamationmark.circle"), OfficeColors::orange(), 11);
    }
    c.statusText->setText(isCurrentRoom() ? tr("Your current room") : tr("Previewing changes \u00B7 not saved yet"));
    c.statusDot->update();
}

} // namespace lnh
