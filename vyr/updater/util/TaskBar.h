#pragma once

#include "vyr/VyrExport.h"

#include <QObject>

namespace vyr {

/// Mirrors the update run's progress on the window's task-bar button. Keeps state, value
/// and maximum, and puts them on the backend again whenever the backend announces a new
/// button, so a button never shows stale progress. The Linux desktop has no such button:
/// without a backend the object only keeps the values. GUI thread only.
class VYR_EXPORT TaskBar : public QObject
{
    Q_OBJECT

public:
    /// Task-bar progress states.
    enum State : unsigned int { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };

    /// What shows the progress on a button (tests record it).
    class VYR_EXPORT Backend
    {
    public:
        virtual ~Backend();
        virtual void setState(unsigned int state) = 0;
        virtual void setProgress(quint64 value, quint64 maximum) = 0;
    };

    explicit TaskBar(QObject *parent = nullptr);
    ~TaskBar() override;

    /// Takes the backend (may be null: only store values). Call once the window exists.
    void init(Backend *backend);
    void setState(unsigned int state);
    void setProgress(int value, int maximum);
    /// The backend has a new button: state, then value and maximum are set on it again.
    void buttonCreated();

    unsigned int state() const { return m_State; }
    int value() const { return m_Value; }
    int maximum() const { return m_Maximum; }

private:
    int m_Value = 0;
    int m_Maximum = 100;
    unsigned int m_State = NoProgress;
    Backend *mp_Backend = nullptr;
};

} // namespace vyr
