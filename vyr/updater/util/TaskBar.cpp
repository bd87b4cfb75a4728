/*
 * Stores progress values and passes them to an optional backend, which it owns and deletes.
 */
#include "vyr/updater/util/TaskBar.h"

namespace vyr {

TaskBar::Backend::~Backend() = default;

TaskBar::TaskBar(QObject *parent)
    : QObject(parent)
{
}

TaskBar::~TaskBar()
{
    delete mp_Backend;
}

void TaskBar::init(Backend *backend)
{
    // Passing the current backend again must not delete it, since the pointer stays in use.
    if (backend != mp_Backend)
        delete mp_Backend;
    mp_Backend = backend;
}

void TaskBar::setState(unsigned int state)
{
    m_State = state;
    if (mp_Backend)
        mp_Backend->setState(state);
}

void TaskBar::setProgress(int value, int maximum)
{
    m_Value = value;
    m_Maximum = maximum;
    if (mp_Backend)
        mp_Backend->setProgress(quint64(value), quint64(maximum));
}

void TaskBar::buttonCreated()
{
    if (!mp_Backend)
        return;
    // This also delivers what was set before init, which itself sends nothing.
    mp_Backend->setState(m_State);
    mp_Backend->setProgress(quint64(m_Value), quint64(m_Maximum));
}

} // namespace vyr
