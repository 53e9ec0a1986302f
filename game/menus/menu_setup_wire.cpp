// The setup screens' links to the network client.
#include "foundation/msg_ring.h"
#include "game/app/app_main.h"
#include "presentation/settings_values.h"
#include "game/menus/menu_setup.h"
#include "game/net/net_client.h"
#include "game/net/rider_history.h"
#include "presentation/menu.h"

void menu_setup_wire(void)
{
    menu_setup_hook_table& h = menu_setup_hooks;
    h.net_state = [] { return net_link.state; };
    h.net_set_state = [](int state) {
        if (state == NET_LEAVING)
            net_leave();
    };
    h.net_close = [] {
        // Offline already: the link back to its rest state.
        net_reset_link();
    };
    h.net_send_restart = net_request_restart;
    h.net_set_connect_target = net_set_connect_target;
    h.net_rider_row = [](int slot, int* role, int* ping, const char** number, const char** bike_name,
                         const char** name) {
        if (slot < 0 || slot >= NET_SLOTS)
            return 0;
        *role = net_link.roles[slot];
        *ping = slot < RIDERHIST_SLOTS ? rider_histories[slot].ping : 0;
        const rider_info& r = net_riders[slot];
        *number = r.number;
        *bike_name = r.model ? r.model : "";
        *name = r.name;
        return 1;
    };
    h.description_changed = net_description_changed;
    // The roost reads this at every emit, so a change shows at once.
    h.roost_frequency = &app_render.roost_frequency;
}
