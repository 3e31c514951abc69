/*
 * Fills the shared paths and fixes the number separators from the user's locale.
 */
#include "game/data/start_up.h"

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sys/numeric.h"

namespace qv::game {

void ProgramStart(const std::filesystem::path& gameFolder) {
  using namespace modDeclareVar;
  ExtractRes = -1;
  // Has to come before the two vehicle folders, which are built by appending to AppPath.
  AppPath = AppPathFor(gameFolder);
  VehicleDir[0] = AppPath + "Car\\";
  VehicleDir[1] = AppPath + "Moto\\";
  const qv::NumberSeparators separators = qv::UserLocaleSeparators();
  qv::SetDecimalSeparator(separators.Decimal);
  qv::SetThousandsSeparator(separators.Thousands);
}

}  // namespace qv::game
