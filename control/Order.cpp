/*
 * Names an order by its variant index; the table follows the variant's alternatives in order.
 */
#include "Order.h"

namespace kelvo {

const char* OrderName(const Order& order) {
    static constexpr const char* kNames[] = {"stop", "park", "follow", "goto", "source", "receiver"};
    return kNames[order.index()];
}

}  // namespace kelvo
