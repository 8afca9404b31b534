// What the progress window needs from a synchronisation run on its worker
// thread. The run's thread class implements it; the window owns the run.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class ISynchrRun {
public:
    virtual ~ISynchrRun() = default;

    // Starts the worker; called once, when the progress window is created.
    virtual void Start() = 0;
    // Asks the worker to stop at its next check (sets its status's Cancel);
    // returns at once.
    virtual void Terminate() = 0;
    // True once the worker has ended.
    virtual bool Finished() const = 0;
    // Blocks until the worker has ended (at once when it never started).
    virtual void WaitFor() = 0;
    // The message of the error that ended the run, cleared by taking it, so
    // that it is shown once; empty when there is none (yet).
    virtual QString TakeError() = 0;
    // What the worker is doing, for the window's label.
    virtual QString StatusText() const = 0;
    // The worker's thread identifier as its status knows it (CurrentThreadID
    // on the worker); 0 until the worker runs.
    virtual uint32_t StatusThreadID() const = 0;
    // Once finished: one line per kind asked for that the run did not
    // synchronise, saying why; empty when it did them all.
    virtual QStringList NotDone() const { return {}; }
    // Once finished: true when the run stopped at a cancel rather than
    // running to its end.
    virtual bool Cancelled() const { return false; }
};
