#include "views/popover/newestanswer.h"

NewestAnswer::NewestAnswer(QObject* parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

NewestAnswer::~NewestAnswer()
{
    cancel();
    // The running query may still post its answer to this object, which is dropped with the object.
    m_pool.waitForDone();
}

void NewestAnswer::cancel()
{
    ++m_ticket;
    m_pool.clear();
}

void NewestAnswer::waitForDone()
{
    m_pool.waitForDone();
}
