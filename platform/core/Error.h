#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace pf {

// A failure that carries the message shown to the user. Handlers that report failures
// themselves catch it and call ShowError; anything else reaches the application error box.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace pf
