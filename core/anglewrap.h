// Host: wrapping facings into -pi..pi for the player and the AI, in constant
// time whatever the angle (a turn rate from data may make it huge). Pure
// function, any thread.
#pragma once

// Host: a brought into (-pi, pi] by whole turns; a non-finite a gives 0.
float Host_WrapPi(float a);
