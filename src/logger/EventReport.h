#pragma once
// What an operator and a reader of the events journal hear of a run's changes: each change is
// one journal line (docs/events.md) and, where someone should be told at once, one line on
// stderr, written together here.
#include "logger/state/StateEvents.h"

#include <QChar>

class EventJournal;

class EventReport : public StateListener {
public:
    // decimalSeparator: the temperatures in warnings are written as the log writes them.
    EventReport(EventJournal &journal, QChar decimalSeparator)
        : journal_(journal), decimalSeparator_(decimalSeparator) {}

    void handle(const StateEvent &event) override;

private:
    void report(const state_event::ChamberLost &e);
    void report(const state_event::ChamberBack &e);
    void report(const state_event::SensorImplausible &e);
    void report(const state_event::SensorBack &e);
    void report(const state_event::PortLost &e);
    void report(const state_event::PortBack &e);
    void report(const state_event::NewFile &e);
    void report(const state_event::ClientWrite &e);
    template <class Other> void report(const Other &) {} // told elsewhere, or not at all

    EventJournal &journal_;
    QChar decimalSeparator_;
};
