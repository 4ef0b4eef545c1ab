/*
 * Rewraps a general event so that its parameters read as command id and source.
 */
#include "platform/ui/icommandevent.h"

ICommandEvent::ICommandEvent(const IEvent &event) : IEvent(event) {}
