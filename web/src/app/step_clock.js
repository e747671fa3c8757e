// The page's shared step clock. The view paints on the CPU, and every frame
// it paints costs a fixed share plus the area that changed; the night layer
// and the landscapes change the whole window. So the page's stepped motion
// changes only at whole multiples of STEP_MS on the document timeline: the
// night layer's frames at rest and the landscapes' drift (16 s in 40 steps)
// fall on the same moments and are painted together, one whole-window frame
// per step instead of one per motion. Motion with 0.2 s steps (the logo's
// glow, the cross-fade) steps on the grid and halfway between.
export const STEP_MS = 400;

// The step that a time on the document timeline (milliseconds) falls in.
export const stepOf = (ms) => Math.floor(ms / STEP_MS);

// Moves each running animation's start back onto the step grid, by less
// than one step: an animation whose steps last a multiple of STEP_MS then
// changes only on the grid. One still waiting to start starts now.
export function alignToSteps(animations) {
  for (const animation of animations) {
    if (animation.playState !== "running") continue;
    const start = animation.startTime ?? document.timeline.currentTime;
    if (start === null) continue;
    const aligned = stepOf(start) * STEP_MS;
    if (aligned !== animation.startTime) animation.startTime = aligned;
  }
}

// Every endless animation of the page, and `also` (e.g. a landscape's drift).
export function alignEndless(also = []) {
  const endless = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations === Infinity);
  alignToSteps([...endless, ...also]);
}
