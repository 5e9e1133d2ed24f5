#pragma once
// A window's animation; the class lives with the UI's animations.
#include "ui/anim/WndAnimation.h"
