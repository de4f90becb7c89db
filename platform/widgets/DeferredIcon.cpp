/*
 * Wraps a picture file in an icon engine that holds just the file name until a picture or a size
 * is asked for. The painting, pixmap and size calls all go through icon(), which makes the real
 * QIcon on first use and keeps it, while isNull() and key() answer without reading the file.
 */
#include "platform/widgets/DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace pf {
namespace {

class DeferredIconEngine : public QIconEngine
{
public:
    explicit DeferredIconEngine(const QString &file) : m_file(file) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Buttons ask this while they measure themselves; an unread file counts as a picture.
    bool isNull() override { return m_icon && m_icon->isNull(); }
    QString key() const override { return QStringLiteral("pf-deferred"); }
    // A copy takes the file name and whatever has been read by then; one made before the first use
    // reads the file for itself.
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon &icon()
    {
        if (!m_icon)
            m_icon = QIcon(m_file);
        return *m_icon;
    }

    QString m_file;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon deferredIcon(const QString &file)
{
    // QIcon takes ownership of the engine.
    return QIcon(new DeferredIconEngine(file));
}

} // namespace pf
