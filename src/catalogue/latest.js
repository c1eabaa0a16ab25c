// "The last one started wins" for redraws that wait for the core: each start takes a ticket,
// and only the newest ticket may still draw when its answer arrives.
export function latestOnly() {
  let newest = 0;
  return () => {
    const mine = ++newest;
    return () => mine === newest;
  };
}
