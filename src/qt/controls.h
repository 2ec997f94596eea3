#pragma once
// The few controls of the window that Qt has no exact match for.

#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace vk::qt {

// A label whose caption is kept exactly as given (CR LF included) and shown with each CR LF as one
// line break. It never wraps; an auto-sizing label takes the size of its text.
class CaptionLabel final : public QLabel {
  public:
    CaptionLabel(const QString& caption, bool autoSize, QWidget* parent);
    void setCaption(const QString& caption);
    const QString& caption() const { return m_caption; }

  private:
    QString m_caption;
    bool m_autoSize;
};

// An image control: holds a picture and draws it stretched to the control, with the colour of the
// picture's bottom-left pixel transparent.
class PictureImage final : public QWidget {
  public:
    explicit PictureImage(QWidget* parent);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage m_picture;
    QImage m_shown;  // m_picture with its background made transparent
};

// A smooth progress bar without a percentage text. Unlike QProgressBar it never turns into a busy
// indicator: a maximum at or below the minimum draws an empty bar.
class SmoothProgressBar final : public QWidget {
  public:
    explicit SmoothProgressBar(QWidget* parent);
    void setMin(int min);
    void setMax(int max);
    void setPosition(int position);
    void setStep(int step) { m_step = step; }
    int min() const { return m_min; }
    int max() const { return m_max; }
    int position() const { return m_position; }
    int step() const { return m_step; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_step = 1;
};

}  // namespace vk::qt
