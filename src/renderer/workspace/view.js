// The lifetime of one view's listeners: each render of a view aborts the listeners of its previous render.
export function viewLifetime() {
  let controller = null;
  return () => {
    controller?.abort();
    controller = new AbortController();
    return controller.signal;
  };
}
