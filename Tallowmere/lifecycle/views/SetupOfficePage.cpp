#include "lifecycle/views/SetupOfficePage.h"

#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupPageParts.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lnh {

namespace {

constexpr qreal cardRadius = 12;

// The dark stage behind each interior's picture and around it, at the top of the card, whose
// corners it follows; the same in every theme, like the pictures.
class Stage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(32, 33, 35));
        painter.setClipRect(rect());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, cardRadius), cardRadius, cardRadius);
    }
};

SetupChoiceCard::Look interiorLook(bool selected)
{
    if (selected)
        return {OfficeColors::desk(), OfficeColors::withAlpha(OfficeColors::mint(), 0.85), 1.5};
    return {OfficeColors::desk(), OfficeColors::line(), 1};
}

SetupChoiceCard::Look automaticLook(bool selected)
{
    if (selected)
        return {OfficeColors::withAlpha(OfficeColors::mint(), 0.055), OfficeColors::withAlpha(OfficeColors::mint(), 0.6)};
    return {OfficeColors::desk(), OfficeColors::line()};
}

} // namespace

QList<SetupOfficePage::Interior> SetupOfficePage::interiors()
{
    return {
        {OfficeStyle::executive, tr("The night studio"),
         tr("A warm loft with oak desks, a teal lounge and a private library.")},
        {OfficeStyle::atelier, tr("Motor atelier"),
         tr("A brick workshop with a motor display, tool benches and leather seating.")},
        {OfficeStyle::garden, tr("The conservatory"),
         tr("A light research studio with tall windows, books and a planted lounge.")},
    };
}

SetupOfficePage::SetupOfficePage(OfficeStore& store, CompanySetupDraftModel& draft, std::function<void()> clearIssue,
                                 QWidget* parent)
    : QWidget(parent), store_(store), draft_(draft), clearIssue_(std::move(clearIssue))
{
    setObjectName(QStringLiteral("setupOfficePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const CompanySetupDraft& current = draft_.draft();
    const Desk director = lifecycle::previewDirector(store_, current);
    auto* row = new QHBoxLayout;
    row->setSpacing(13);
    for (const Interior& interior : interiors()) {
        auto* card = new SetupChoiceCard(cardRadius, interiorLook, this);
        card->setObjectName(QStringLiteral("interior-") + rawValue(interior.style));
        card->setAccessibleName(interior.title + QStringLiteral(". ") + interior.description);
        auto* body = new QVBoxLayout(card);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(0);

        auto* frame = new Stage(card);
        frame->setObjectName(QStringLiteral("stage"));
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(6, 7, 6, 0);
        auto* preview = new SetupThemePreview(interior.style, director, current.company, frame);
        preview->setFixedHeight(150);
        frameLayout->addWidget(preview);
        body->addWidget(frame);
        previews_.append(preview);

        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(15, 15, 15, 15);
        texts->setSpacing(8);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(5);
        titleRow->addWidget(setupPage::label(QStringLiteral("title"), interior.title,
                                             OfficeFonts::system(12, QFont::DemiBold), card,
                                             SetupCardButton::labelColour()));
        titleRow->addStretch(1);
        titleRow->addWidget(new SetupSelectionMark(false, card));
        texts->addLayout(titleRow);
        auto* description = setupPage::note(QStringLiteral("description"), interior.description, 10.5, 3, card);
        description->setMinimumHeight(46);
        texts->addWidget(description, 0, Qt::AlignTop);
        texts->addStretch(1);
        body->addLayout(texts);

        connect(card, &QAbstractButton::clicked, this, [this, style = interior.style] { choose(style); });
        cards_.append(card);
        row->addWidget(card, 1, Qt::AlignTop);
    }
    column->addLayout(row);

    auto* automatic = new SetupChoiceCard(10, automaticLook, this);
    automatic->setObjectName(QStringLiteral("interior-automatic"));
    automatic->setAccessibleName(tr("Automatic office interior"));
    auto* automaticRow = new QHBoxLayout(automatic);
    automaticRow->setContentsMargins(15, 15, 15, 15);
    automaticRow->setSpacing(12);
    automaticRow->addWidget(
        setupPage::accentSymbol(QStringLiteral("symbol"), QStringLiteral("wand.and.stars"), 17, automatic));
    auto* automaticTexts = new QVBoxLayout;
    automaticTexts->setSpacing(4);
    automaticTexts->addWidget(setupPage::label(QStringLiteral("title"), tr("Let the office choose"),
                                               OfficeFonts::system(12, QFont::DemiBold), automatic,
                                               SetupCardButton::labelColour()));
    auto* automaticDetail = setupPage::label(QStringLiteral("detail"),
                                             tr("Automatic \u00B7 An interior matched to the office name."),
                                             OfficeFonts::system(11), automatic);
    setupPage::keepMuted(automaticDetail);
    automaticTexts->addWidget(automaticDetail);
    automaticRow->addLayout(automaticTexts);
    automaticRow->addStretch(1);
    automaticRow->addWidget(new SetupSelectionMark(false, automatic));
    connect(automatic, &QAbstractButton::clicked, this, [this] { choose(OfficeStyle::automatic); });
    cards_.append(automatic);
    column->addWidget(automatic);

    column->addWidget(setupPage::note(QStringLiteral("interiorCaption"),
                                      tr("Every office has its own interior. Additional workstations and floors "
                                         "appear as your team grows."),
                                      11, 4, this));
    column->addStretch(1);

    setupPage::follow(this, store_, draft_, [this] { refresh(); });
    refresh();
}

QAbstractButton* SetupOfficePage::card(OfficeStyle style) const
{
    if (style == OfficeStyle::automatic)
        return cards_.last();
    const QList<Interior> shown = interiors();
    for (qsizetype index = 0; index < shown.size(); ++index) {
        if (shown[index].style == style)
            return cards_[index];
    }
    return nullptr;
}

SetupThemePreview* SetupOfficePage::preview(OfficeStyle style) const
{
    const QList<Interior> shown = interiors();
    for (qsizetype index = 0; index < shown.size(); ++index) {
        if (shown[index].style == style)
            return previews_[index];
    }
    return nullptr;
}

void SetupOfficePage::choose(OfficeStyle style)
{
    draft_.edit([style](CompanySetupDraft& draft) { draft.officeStyle = style; });
    clearIssue_();
    // The same choice again changes no draft, but the pressed card has unchecked itself.
    refresh();
}

void SetupOfficePage::refresh()
{
    const CompanySetupDraft& draft = draft_.draft();
    const OfficeStyle selected = lifecycle::selectedStyle(store_, draft);
    const Desk director = lifecycle::previewDirector(store_, draft);
    const QList<Interior> shown = interiors();
    for (qsizetype index = 0; index < cards_.size(); ++index) {
        const OfficeStyle style = index < shown.size() ? shown[index].style : OfficeStyle::automatic;
        auto* card = static_cast<SetupChoiceCard*>(cards_[index]);
        card->setSelected(style == selected);
        if (index < previews_.size())
            previews_[index]->setPreview(style, director, draft.company);
    }
}

} // namespace lnh
