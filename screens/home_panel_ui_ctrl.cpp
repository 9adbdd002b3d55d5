#include "screens/home_panel_ui_ctrl.h"

#include "engine/scene_loader.h"

namespace nf {
NF_REGISTER_COMPONENT(HomePanel_UICtrl);
}
