// The page's pictures; the build gives each a content-hashed file name.
import titleBase from "./title_base.png";
import titlePlants from "./title_plants.png";
import titleGlow from "./title_glow.png";
import titleHaloVoid from "./title_halo_void.png";
import titleHaloLife from "./title_halo_life.png";
import titleOrbVoid from "./title_orb_void.png";
import titleOrbLife from "./title_orb_life.png";
import menuIcons from "./menu_icons.png";
import menuIconsGlow from "./menu_icons_glow.png";
import avatarLichtung from "./avatar_lichtung.png";
import avatarLeere from "./avatar_leere.png";
import riversWorld from "./rivers_world.png";
import lakeShore from "./lake_shore.png";
import riverBanks from "./river_banks_v2.png";
import lakeNight from "./lake_night.png";
import riverNightGlow from "./river_night_glow.png";
import loadingCast from "./loading_cast.png";

export const art = {
  titleBase, titlePlants, titleGlow, titleHaloVoid, titleHaloLife, titleOrbVoid, titleOrbLife,
  menuIcons, menuIconsGlow, avatarLichtung, avatarLeere,
  riversWorld, lakeShore, riverBanks, lakeNight, riverNightGlow, loadingCast,
};
