#include "window/workroom/WorkroomAttachments.h"

#include "base/Async.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/ScaledImageRead.h"
#include "viewblocks/kit/TextLabel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace lnh {

namespace {

constexpr qreal thumbnailRadius = 5;
constexpr qreal symbolPoints = 19;
constexpr qreal removeSymbolPoints = 11;
const QSize removeBox(22, 28);

QString imageSymbol()
{
    return QStringLiteral("photo");
}

QString fileSymbol()
{
    return QStringLiteral("doc.text");
}

QString removeSymbol()
{
    return QStringLiteral("xmark");
}

} // namespace

// ---- Thumbnail ----------------------------------------------------------------------------------

WorkroomAttachmentThumbnail::WorkroomAttachmentThumbnail(const JobAttachment& attachment, QWidget* parent)
    : QWidget(parent), attachment_(attachment)
{
    setFixedSize(side, side);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void WorkroomAttachmentThumbnail::setAttachment(const JobAttachment& attachment)
{
    const bool moved = attachment.path != attachment_.path;
    attachment_ = attachment;
    update();
    if (moved && isVisible())
        startPreview();
}

QString WorkroomAttachmentThumbnail::symbol() const
{
    return attachment_.isImage() ? imageSymbol() : fileSymbol();
}

void WorkroomAttachmentThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (requested_ != attachment_.path)
        startPreview();
}

void WorkroomAttachmentThumbnail::startPreview()
{
    requested_ = attachment_.path;
    if (!attachment_.isImage())
        return;
    // The square may be gone before the picture is decoded; then the result is dropped.
    QPointer<WorkroomAttachmentThumbnail> self(this);
    QThreadPool::globalInstance()->start([self, path = attachment_.path]() mutable {
        QImageReader reader(path);
        QImage image = readScaledImage(reader, previewPixels);
        if (image.isNull())
            return;
        postToMainThread([self = std::move(self), path = std::move(path), image = std::move(image)] {
            // A preview of a path the square no longer shows is stale.
            if (!self || self->attachment_.path != path)
                return;
            self->thumbnail_ = image;
            self->update();
            Q_EMIT self->thumbnailReady();
        });
    });
}

void WorkroomAttachmentThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(square, thumbnailRadius, thumbnailRadius);
    painter.fillPath(shape, OfficeColors::withAlpha(Qt::white, 0.035));
    if (!thumbnail_.isNull()) {
        // The picture fills the square; what sticks out is cut off.
        painter.setClipPath(shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF filled = QSizeF(thumbnail_.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        const QPointF corner = square.center() - QPointF(filled.width() / 2, filled.height() / 2);
        painter.drawImage(QRectF(corner, filled), thumbnail_);
        return;
    }
    const QPixmap symbolPixmap = OfficeIcons::pixmap(symbol(), OfficeColors::mint(), symbolPoints, devicePixelRatioF());
    painter.drawPixmap(square.center() - QPointF(symbolPoints / 2, symbolPoints / 2), symbolPixmap);
}

// ---- Chip ---------------------------------------------------------------------------------------

// The chip's main part: thumbnail, name and kind, all of it one plain button.
class WorkroomAttachmentChip::PreviewButton : public QAbstractButton {
public:
    explicit PreviewButton(QWidget* parent) : QAbstractButton(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // The contents draw themselves; a plain button has no surface of its own.
    void paintEvent(QPaintEvent*) override {}
};

WorkroomAttachmentChip::WorkroomAttachmentChip(const JobAttachment& attachment, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);

    preview_ = new PreviewButton(this);
    preview_->setObjectName(QStringLiteral("attachmentPreview"));
    auto* label = new QHBoxLayout(preview_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(spacing);
    thumbnail_ = new WorkroomAttachmentThumbnail(attachment, preview_);
    label->addWidget(thumbnail_, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(preview_);
    texts->setMaximumWidth(textWidth);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    name_ = new ElidedLabel(OfficeFonts::system(11.5, QFont::Medium), QColor(), texts);
    name_->setObjectName(QStringLiteral("attachmentName"));
    column->addWidget(name_);
    detail_ =
        kit::textLabel(QStringLiteral("attachmentKind"), OfficeFonts::system(9.5), OfficeColors::muted(), texts);
    column->addWidget(detail_);
    label->addWidget(texts, 0, Qt::AlignVCenter);
    // Clicks anywhere on the label reach the button; the help is the button's.
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(preview_, 0, Qt::AlignVCenter);

    remove_ = new OfficeSymbolButton(removeSymbol(), removeSymbolPoints, removeBox, this);
    remove_->setObjectName(QStringLiteral("attachmentRemove"));
    remove_->hide();
    row->addWidget(remove_, 0, Qt::AlignVCenter);

    connect(preview_, &QAbstractButton::clicked, this, [this] {
        const JobAttachment& shown = this->attachment();
        Q_EMIT previewRequested(ResultAttachment{shown.id, shown.name, shown.path});
    });
    connect(remove_, &QAbstractButton::clicked, this, [this] { Q_EMIT removeRequested(this->attachment().id); });
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        applyColours();
        update();
    });
    setAttachment(attachment);
}

void WorkroomAttachmentChip::setAttachment(const JobAttachment& attachment)
{
    thumbnail_->setAttachment(attachment);
    if (name_->text() != attachment.name) {
        name_->setText(attachment.name);
        preview_->setToolTip(attachment.name);
        preview_->setAccessibleName(attachment.name);
        remove_->setAccessibleName(tr("Remove %1").arg(attachment.name));
    }
    detail_->setText(attachment.isImage() ? tr("Image · click to preview") : tr("File · click to preview"));
}

const JobAttachment& WorkroomAttachmentChip::attachment() const
{
    return thumbnail_->attachment();
}

void WorkroomAttachmentChip::setRemovable(bool removable)
{
    remove_->setVisible(removable);
}

QAbstractButton* WorkroomAttachmentChip::removeButton() const
{
    return remove_;
}

QString WorkroomAttachmentChip::detail() const
{
    return detail_->text();
}

void WorkroomAttachmentChip::applyColours()
{
    OfficeColors::setTextColour(detail_, OfficeColors::muted());
}

void WorkroomAttachmentChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    painter.fillPath(shape, OfficeColors::desk());
    // The border lies inside the shape.
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

// ---- Row ----------------------------------------------------------------------------------------

WorkroomAttachments::WorkroomAttachments(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("attachmentScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    row_ = new QHBoxLayout(content_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(spacing);
    row_->addStretch(1);
    scroll_->setWidget(content_);
    // Setting the widget turns its background filling on; the row shows what lies behind it.
    content_->setAutoFillBackground(false);
    outer->addWidget(scroll_);
}

void WorkroomAttachments::setAttachments(const QList<JobAttachment>& attachments)
{
    if (attachments == attachments_)
        return;
    attachments_ = attachments;

    QHash<QUuid, WorkroomAttachmentChip*> kept;
    QList<WorkroomAttachmentChip*> order;
    for (const JobAttachment& attachment : attachments) {
        // An id listed twice is one chip, in its first place.
        if (kept.contains(attachment.id))
            continue;
        WorkroomAttachmentChip* chip = chips_.take(attachment.id);
        if (chip) {
            chip->setAttachment(attachment);
        } else {
            chip = new WorkroomAttachmentChip(attachment, content_);
            chip->setRemovable(removable_);
            connect(chip, &WorkroomAttachmentChip::previewRequested, this, &WorkroomAttachments::previewRequested);
            connect(chip, &WorkroomAttachmentChip::removeRequested, this, &WorkroomAttachments::removeRequested);
        }
        kept.insert(attachment.id, chip);
        order.append(chip);
    }
    for (WorkroomAttachmentChip* gone : std::as_const(chips_)) {
        // Its remove button may be the one being clicked right now.
        gone->hide();
        gone->deleteLater();
    }
    chips_ = kept;

    if (order != order_) {
        for (WorkroomAttachmentChip* chip : std::as_const(order_))
            row_->removeWidget(chip);
        for (qsizetype i = 0; i < order.size(); ++i)
            row_->insertWidget(int(i), order[i], 0, Qt::AlignVCenter);
        order_ = order;
    }
    for (WorkroomAttachmentChip* chip : std::as_const(order_))
        chip->show();
    updateGeometry();
}

void WorkroomAttachments::setRemovable(bool removable)
{
    if (removable == removable_)
        return;
    removable_ = removable;
    for (WorkroomAttachmentChip* chip : std::as_const(order_))
        chip->setRemovable(removable);
    updateGeometry();
}

QList<WorkroomAttachmentChip*> WorkroomAttachments::chips() const
{
    return order_;
}

QSize WorkroomAttachments::sizeHint() const
{
    return content_->sizeHint();
}

QSize WorkroomAttachments::minimumSizeHint() const
{
    // Narrower than its chips, the row scrolls.
    return {0, content_->sizeHint().height()};
}

// ---- File panel ---------------------------------------------------------------------------------

QString WorkroomAttachmentPicker::message()
{
    return QObject::tr("Selected files are copied into Lanternhall for this assignment.");
}

QFileDialog* WorkroomAttachmentPicker::panel(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent);
    FolderPicker::prepare(*dialog, {.kind = FolderPicker::Kind::files,
                                    .choice = FolderPicker::Choice::files,
                                    .title = QObject::tr("Attach files to this task"),
                                    .accept = QObject::tr("Attach")});
    // The desktop's own panel has no place for a message; Qt's panel shows it above the files.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // Every part of the panel moves one row down to make room for the message on top.
        struct Placed {
            QLayoutItem* item;
            int row, column, rows, columns;
        };
        QList<Placed> placed;
        for (int index = grid->count() - 1; index >= 0; --index) {
            Placed part{};
            grid->getItemPosition(index, &part.row, &part.column, &part.rows, &part.columns);
            part.item = grid->takeAt(index);
            placed.append(part);
        }
        const int columns = std::max(1, grid->columnCount());
        for (const Placed& part : std::as_const(placed))
            grid->addItem(part.item, part.row + 1, part.column, part.rows, part.columns);
        auto* note = new QLabel(message(), dialog);
        note->setObjectName(QStringLiteral("attachmentPanelMessage"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        grid->addWidget(note, 0, 0, 1, columns);
    }
    return dialog;
}

QList<QUrl> WorkroomAttachmentPicker::choose(QWidget* parent)
{
    QList<QUrl> files;
    for (const QString& path : FolderPicker::run(panel(parent), FolderPicker::Kind::files))
        files.append(QUrl::fromLocalFile(path));
    return files;
}

} // namespace lnh
