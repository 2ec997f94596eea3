/*
 * Three small widgets that keep the values they are given apart from what they show. The label
 * converts its caption and leaves the drawing to QLabel; the picture and the progress bar store
 * values, request a repaint, and draw from them in paintEvent.
 */
#include "qt/controls.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "qt/box_dialog.h"
#include "qt/pictures.h"

namespace vk::qt {

CaptionLabel::CaptionLabel(const QString& caption, bool autoSize, QWidget* parent)
    : QLabel(parent), m_autoSize(autoSize) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Comes last because an auto-sizing label measures itself here, with the format and wrapping
    // set above.
    setCaption(caption);
}

void CaptionLabel::setCaption(const QString& caption) {
    m_caption = caption;
    setText(QString::fromStdString(DisplayText(caption.toStdString())));
    if (m_autoSize) adjustSize();
}

PictureImage::PictureImage(QWidget* parent) : QWidget(parent) {}

void PictureImage::setPicture(const QImage& picture) {
    m_picture = picture;
    // Made once here rather than at each repaint. A null picture has no corner pixel to take a
    // colour from; it clears the control.
    m_shown = picture.isNull() ? QImage() : TransparentByBottomLeft(picture);
    update();
}

void PictureImage::paintEvent(QPaintEvent*) {
    if (m_shown.isNull()) return;
    QPainter painter(this);
    // Stretched pixel by pixel, as a bitmap is: smoothing would blend the lamp into its key colour.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), m_shown);
}

SmoothProgressBar::SmoothProgressBar(QWidget* parent) : QWidget(parent) {}

void SmoothProgressBar::setMin(int min) {
    m_min = min;
    update();
}

void SmoothProgressBar::setMax(int max) {
    m_max = max;
    update();
}

void SmoothProgressBar::setPosition(int position) {
    m_position = position;
    update();
}

void SmoothProgressBar::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.minimum = m_min;
    // The style draws a busy indicator when both ends meet; an empty range shows an empty bar.
    option.maximum = std::max(m_max, m_min + 1);
    // With a range of 0 to 100, position 130 draws as 100. When both ends are 5, the maximum
    // becomes 6 and the progress 5, an empty bar. The test also keeps std::clamp from getting
    // reversed bounds, which it does not allow.
    option.progress = m_max > m_min ? std::clamp(m_position, m_min, m_max) : m_min;
    option.textVisible = false;
    option.state |= QStyle::State_Horizontal;
    QPainter painter(this);
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

}  // namespace vk::qt
