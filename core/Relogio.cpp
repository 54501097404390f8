/*
 * Reads and sets the clock through two replaceable functions held for the whole process; while one
 * is empty, its call goes to the real clock. Nothing here locks them, so replace them before other
 * threads use the clock.
 */
#include "Relogio.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

// The local static is built on first call, so it is ready even during another file's static
// initialisation.
std::function<QDateTime()> &fonteAgora()
{
    static std::function<QDateTime()> f;
    return f;
}

std::function<void(const QDateTime &)> &funcaoAjuste()
{
    static std::function<void(const QDateTime &)> f;
    return f;
}

void ajustarSistema(const QDateTime &momento)
{
#ifdef Q_OS_WIN
    SYSTEMTIME st{};
    // The fields are copied as momento holds them, without conversion, so it must be in local time
    // here.
    st.wYear = WORD(momento.date().year());
    st.wMonth = WORD(momento.date().month());
    st.wDay = WORD(momento.date().day());
    st.wHour = WORD(momento.time().hour());
    st.wMinute = WORD(momento.time().minute());
    st.wSecond = WORD(momento.time().second());
    st.wMilliseconds = 0;
    SetLocalTime(&st);
#else
    // Seconds since the epoch do not depend on momento's time zone; milliseconds are dropped.
    const timespec ts{static_cast<time_t>(momento.toSecsSinceEpoch()), 0};
    clock_settime(CLOCK_REALTIME, &ts); // refused without the right to change the clock: ignored
#endif
}

} // namespace

namespace Relogio {

QDateTime agora()
{
    return fonteAgora() ? fonteAgora()() : QDateTime::currentDateTime();
}

void definirAgora(std::function<QDateTime()> fonte)
{
    fonteAgora() = std::move(fonte);
}

void ajustar(const QDateTime &momento)
{
    if (funcaoAjuste())
        funcaoAjuste()(momento);
    else
        ajustarSistema(momento);
}

void definirAjuste(std::function<void(const QDateTime &)> ajuste)
{
    funcaoAjuste() = std::move(ajuste);
}

} // namespace Relogio
