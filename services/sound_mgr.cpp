#include "services/sound_mgr.h"

#include "engine/scene_loader.h"

namespace nf {
NF_REGISTER_COMPONENT(SoundMgr);
}
