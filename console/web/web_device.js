// The page's side of the web device (web_device.cpp): the canvas, the
// keyboard, the page's size and visibility, the timer a wait sleeps on, and
// the speaker. The page hands the module its canvas as Module.canvas and
// learns of the show's end through Module.onShowEnded. Where the canvas goes
// on the page is the device's decision (the core's fit): this side reports
// the page's size and places the canvas where it is told.
mergeInto(LibraryManager.library, {
  $WebScreen: {
    canvas: null,
    context: null,
    image: null,
    keys: [],
    wake: null,
    timer: null,
    audio: null,
    tone: null,
    listening: false,
    layoutChanged: true,  // the page's size or density changed, or it was shown again
    density: null,        // the query that tells of a change of device pixels per CSS pixel

    // What a key event reports to web_device.cpp: the modifier bits, 256 for
    // a repeat, 512 for a release.
    take: function(event, released) {
      event.preventDefault();  // the keys are the show's, not the browser's
      WebScreen.keys.push({
        key: event.key || '',
        code: event.code || '',
        state: (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
               (event.metaKey ? 8 : 0) | (event.repeat ? 256 : 0) | (released ? 512 : 0),
      });
      WebScreen.wakeUp();
    },

    onKeyDown: function(event) {
      WebScreen.startAudio();  // before the wake, so a beep the key brings sounds
      WebScreen.take(event, false);
    },

    // Only Alt's release matters: an Alt let go with no other key counts.
    onKeyUp: function(event) {
      if (event.key === 'Alt') WebScreen.take(event, true);
    },

    onGesture: function() { WebScreen.startAudio(); },

    // A new size, a shown page: the device refits and redraws at its next look.
    onLayout: function() {
      WebScreen.layoutChanged = true;
      WebScreen.wakeUp();
    },

    // A change of pixel density (the window moved to another screen, a zoom)
    // fires no resize: a query for the density of the moment tells of it.
    watchDensity: function(on) {
      if (WebScreen.density !== null) WebScreen.density.removeEventListener('change', WebScreen.onDensity);
      WebScreen.density = null;
      if (!on || !window.matchMedia) return;
      WebScreen.density = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      WebScreen.density.addEventListener('change', WebScreen.onDensity);
    },

    onDensity: function() {
      WebScreen.watchDensity(true);
      WebScreen.onLayout();
    },

    onVisibility: function() {
      if (!document.hidden) WebScreen.onLayout();
    },

    // Sound is a courtesy: a refusal of the audio is never an error.
    quietly: function(promise) {
      if (promise && promise.catch) promise.catch(function() {});
    },

    // Browsers let a page sound only after a user's gesture: the audio starts
    // at the first one, suspended until a tone needs it.
    startAudio: function() {
      if (WebScreen.audio !== null) return;
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        WebScreen.audio = new Context();
        WebScreen.quietly(WebScreen.audio.suspend());
      } catch (error) {
        WebScreen.audio = null;
      }
    },

    wakeUp: function() {
      if (WebScreen.timer !== null) clearTimeout(WebScreen.timer);
      WebScreen.timer = null;
      var wake = WebScreen.wake;
      WebScreen.wake = null;
      if (wake) wake();
    },

    listen: function(on) {
      var method = on ? 'addEventListener' : 'removeEventListener';
      window[method]('keydown', WebScreen.onKeyDown, true);
      window[method]('keyup', WebScreen.onKeyUp, true);
      window[method]('pointerdown', WebScreen.onGesture, true);
      window[method]('resize', WebScreen.onLayout);
      document[method]('visibilitychange', WebScreen.onVisibility);
      WebScreen.watchDensity(on);
      WebScreen.listening = on;
    },
  },

  velmorandistrel_web_open__deps: ['$WebScreen'],
  velmorandistrel_web_open: function() {
    var canvas = Module['canvas'];
    if (!canvas || !canvas.getContext) return 0;
    // Desynchronized: the canvas goes to the screen on its own, not through
    // the page's compositing, which costs the browser a good part of a frame.
    // Each frame is one upload, so no half-drawn frame is ever shown.
    var context = canvas.getContext('2d', {alpha: false, desynchronized: true});
    if (!context) return 0;
    WebScreen.canvas = canvas;
    WebScreen.context = context;
    WebScreen.image = null;
    WebScreen.layoutChanged = true;
    WebScreen.listen(true);
    return 1;
  },

  // The page's size in CSS pixels and its device pixels a CSS pixel; 1 when
  // they changed (or the page was shown again) since last asked, 0 and
  // nothing written otherwise.
  velmorandistrel_web_take_layout__deps: ['$WebScreen'],
  velmorandistrel_web_take_layout: function(width, height, ratio) {
    if (!WebScreen.layoutChanged) return 0;
    WebScreen.layoutChanged = false;
    HEAP32[width >> 2] = Math.floor(window.innerWidth);
    HEAP32[height >> 2] = Math.floor(window.innerHeight);
    HEAPF64[ratio >> 3] = window.devicePixelRatio || 1;
    return 1;
  },

  velmorandistrel_web_hidden: function() { return document.hidden ? 1 : 0; },

  // Puts the canvas, canvasWidth x canvasHeight pixels, on the page's CSS
  // pixels [x, x + width) x [y, y + height).
  velmorandistrel_web_place__deps: ['$WebScreen'],
  velmorandistrel_web_place: function(x, y, width, height, canvasWidth, canvasHeight) {
    var canvas = WebScreen.canvas;
    if (!canvas) return;
    if (canvas.width !== canvasWidth || canvas.height !== canvasHeight) {
      canvas.width = canvasWidth;
      canvas.height = canvasHeight;
      WebScreen.image = null;
    }
    canvas.style.left = x + 'px';
    canvas.style.top = y + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
  },

  // Puts pixels [x, x + width) x [y, y + height) of the canvas's picture on
  // it; returns 0 when the canvas cannot take them.
  velmorandistrel_web_show__deps: ['$WebScreen'],
  velmorandistrel_web_show: function(rgba, x, y, width, height) {
    if (WebScreen.context === null) return 0;
    var canvas = WebScreen.canvas;
    var size = canvas.width * canvas.height * 4;
    // A view of the module's memory, made again when the memory or the canvas is not the same.
    if (WebScreen.image === null || WebScreen.image.data.buffer !== HEAPU8.buffer ||
        WebScreen.image.data.byteOffset !== rgba || WebScreen.image.data.length !== size) {
      WebScreen.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, size), canvas.width, canvas.height);
    }
    try {
      WebScreen.context.putImageData(WebScreen.image, 0, 0, x, y, width, height);
      return 1;
    } catch (error) {
      return 0;
    }
  },

  velmorandistrel_web_next_key__deps: ['$WebScreen'],
  velmorandistrel_web_next_key: function(key, keySize, code, codeSize) {
    var next = WebScreen.keys.shift();
    if (next === undefined) return -1;
    stringToUTF8(next.key.length > 16 ? '' : next.key, key, keySize);
    stringToUTF8(next.code.length > 32 ? '' : next.code, code, codeSize);
    return next.state;
  },

  // Sleeps until a key arrives or the milliseconds pass (below zero: until a key).
  velmorandistrel_web_sleep__deps: ['$WebScreen'],
  velmorandistrel_web_sleep: function(milliseconds) {
    Asyncify.handleSleep(function(wakeUp) {
      WebScreen.wake = wakeUp;
      if (WebScreen.keys.length > 0) {
        WebScreen.wakeUp();
      } else if (milliseconds >= 0) {
        WebScreen.timer = setTimeout(WebScreen.wakeUp, milliseconds);
      }
    });
  },

  velmorandistrel_web_time_of_day: function() {
    var now = new Date();
    return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds() + now.getMilliseconds() / 1000;
  },

  velmorandistrel_web_tone__deps: ['$WebScreen', 'velmorandistrel_web_stop_tone'],
  velmorandistrel_web_tone: function(frequency, seconds) {
    var audio = WebScreen.audio;
    if (audio === null) return;  // no gesture yet: the page may not sound
    try {
      _velmorandistrel_web_stop_tone();
      var oscillator = audio.createOscillator();
      var gain = audio.createGain();
      oscillator.type = 'square';
      oscillator.frequency.value = frequency;
      gain.gain.value = 0.25;
      oscillator.connect(gain);
      gain.connect(audio.destination);
      oscillator.onended = function() {
        if (WebScreen.tone !== oscillator) return;
        WebScreen.tone = null;
        WebScreen.quietly(WebScreen.listening ? audio.suspend() : audio.close());
      };
      // Scheduled on the audio's own clock, which stands still while the
      // audio is suspended: the tone sounds its whole length once it wakes.
      oscillator.start(audio.currentTime);
      oscillator.stop(audio.currentTime + seconds);
      WebScreen.tone = oscillator;
      WebScreen.quietly(audio.resume());
    } catch (error) {
      WebScreen.tone = null;  // no sound to be had: the beep is silent
    }
  },

  velmorandistrel_web_stop_tone__deps: ['$WebScreen'],
  velmorandistrel_web_stop_tone: function() {
    var tone = WebScreen.tone;
    if (tone === null) return;
    WebScreen.tone = null;
    try {
      tone.stop();
    } catch (error) {
      // not started yet, or already stopped
    }
    if (WebScreen.audio !== null && WebScreen.listening) WebScreen.quietly(WebScreen.audio.suspend());
  },

  velmorandistrel_web_close__deps: ['$WebScreen'],
  velmorandistrel_web_close: function() {
    if (WebScreen.listening) WebScreen.listen(false);
    WebScreen.keys = [];
    WebScreen.wakeUp();
    WebScreen.context = null;
    WebScreen.canvas = null;
    WebScreen.image = null;
    // A beep still sounding closes the audio when it ends.
    if (WebScreen.audio !== null && WebScreen.tone === null) WebScreen.quietly(WebScreen.audio.close());
    if (Module['onShowEnded']) setTimeout(Module['onShowEnded'], 0);
  },
});
