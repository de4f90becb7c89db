#include "texts/TextResources.h"

#include "texts/Language.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace pf {

namespace {

// Lines end at CR LF, a lone CR or a lone LF; a final line break adds no empty line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

QString failure(const QString &reason)
{
    return QCoreApplication::translate("pf::TextResources",
                                       "Unable to load text from resources. %1")
        .arg(reason);
}

QString notFound(const QString &name)
{
    return failure(
        QCoreApplication::translate("pf::TextResources", "Resource %1 not found").arg(name));
}

} // namespace

QString LoadTextResource(const QString &name)
{
    return LoadTextResource(name, interfaceLanguage());
}

QString LoadTextResource(const QString &name, const QString &language)
{
    // Only plain names: nothing may step out of the texts folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return notFound(name);
    QString path = QStringLiteral(":/texts/") + name.toUpper();
    const QString translated = QStringLiteral(":/texts/%1/%2").arg(language, name.toUpper());
    if (!language.isEmpty() && QFileInfo(translated).isFile())
        path = translated;
    else if (!QFileInfo(path).isFile())
        return notFound(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    QByteArray bytes = file.readAll();
    // The text is a C string: a NUL ends it.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);

    QString result;
    for (const QString &line : splitLines(QString::fromUtf8(bytes)))
        result += line + QStringLiteral("\r\n");
    return result;
}

} // namespace pf
