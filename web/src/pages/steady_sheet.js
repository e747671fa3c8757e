// A sheet centred on its page keeps its top where it stands while message
// lines show and grow under its fields, so the fields and buttons the player
// is at do not move away from the pointer. The room the lines take, each
// with the gap it opens before it, goes into the sheet's --grows, by which
// its centring moves it down half as far as it grows. Measured rather than
// assumed: a message may wrap to any number of lines.
export function holdTop(sheet, lines) {
  const room = (line) => {
    const style = getComputedStyle(line);
    if (style.display === "none") return 0;
    const gap = parseFloat(getComputedStyle(line.parentElement).rowGap) || 0;
    return line.getBoundingClientRect().height + parseFloat(style.marginTop) + parseFloat(style.marginBottom) + gap;
  };
  const measure = () => {
    sheet.style.setProperty("--grows", `${lines.reduce((sum, line) => sum + room(line), 0)}px`);
  };
  const watch = new ResizeObserver(measure);
  for (const line of lines) watch.observe(line);
}
