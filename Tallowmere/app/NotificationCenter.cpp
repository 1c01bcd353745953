#include "app/NotificationCenter.h"

namespace lnh {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

} // namespace lnh
