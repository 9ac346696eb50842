// Connection of a display page to the display browser's bridge object
// "platformConnection" (the browser injects qwebchannel.js into every page).
//
//   Platform.ready(callback)        callback(bridge) once the channel is up
//   Platform.onChange(name, cb)     cb(index, count) on each change of name
//
// Both may be called before the channel is up. The bridge reports changes only
// of names that the page has read or written, so an element reads its name
// once before it waits for changes. The first change of each name is noted
// in the browser's log ("Platform: receiving <name>", console information).
//
// While the browser edits the page, its edit-mode script holds the page's one
// channel to the bridge: the page then stays off it, and ready() never calls
// back.
const Platform = (function () {
  let bridge = null;
  const waiting = [];
  const listeners = new Map();
  const received = new Set();

  function ready(callback) {
    if (bridge)
      callback(bridge);
    else
      waiting.push(callback);
  }

  function onChange(name, callback) {
    if (!listeners.has(name))
      listeners.set(name, []);
    listeners.get(name).push(callback);
  }

  // Index and count may arrive as texts; they are handed on as numbers.
  function dispatch(name, index, count) {
    if (!received.has(name)) {
      received.add(name);
      console.info('Platform: receiving ' + name);
    }
    const list = listeners.get(name);
    if (list)
      list.forEach(callback => callback(Number(index), Number(count)));
  }

  function connect() {
    if (typeof EditMode === 'object' && EditMode !== null)
      return;
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined' || !qt.webChannelTransport) {
      console.log('Establish Bridge Failed');
      return;
    }
    new QWebChannel(qt.webChannelTransport, channel => {
      const object = channel.objects.platformConnection;
      if (typeof object !== 'object') {
        console.log('Establish Bridge Failed');
        return;
      }
      bridge = object;
      window.platformConnection = object;
      bridge.SignalEventOccured.connect(dispatch);
      waiting.splice(0).forEach(callback => callback(bridge));
    });
  }

  connect();
  return { ready, onChange };
})();
