#pragma once

// This process's tree of accessible objects (its windows and their controls, named as a reader says
// them) as the platform offers it to screen readers. While it is not offered, no reader finds the process
// and the process spends nothing on keeping a reader informed.
class AccessibleTree
{
public:
    virtual ~AccessibleTree() = default;

    virtual bool isOffered() const = 0;
    // Offers the tree, or takes it back. Offering may finish later, once the platform has reached the
    // readers' bus; taking it back while an offer is on its way cancels that offer.
    virtual void offer(bool offered) = 0;
};
