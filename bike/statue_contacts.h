#pragma once
// The statues in the contact pass: each simulated bike meets the statues
// of the statue-grid cells within 6 ft of its frame, and the statues get
// their collision shapes from here.

struct bike;

// Sets the scenery's shape hooks (statues then get their own shape
// instances) and the runner's statue hook. Call it before the first track
// loads.
void statue_contacts_connect(void);

// The statues near the bike against its parts, after its ground contacts:
// a statue that is touched remembers the tick.
void track_collide_statues(bike* b);
