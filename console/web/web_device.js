// The page's side of the web device (web_device.cpp): the canvas, the
// keyboard, the timer a wait sleeps on, and the speaker. The page hands the
// module its canvas as Module.canvas and learns of the show's end through
// Module.onShowEnded.
mergeInto(LibraryManager.library, {
  $WebScreen: {
    context: null,
    image: null,
    keys: [],
    wake: null,
    timer: null,
    audio: null,
    tone: null,
    listening: false,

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
      WebScreen.listening = on;
    },
  },

  velmorandistrel_web_open__deps: ['$WebScreen'],
  velmorandistrel_web_open: function() {
    var canvas = Module['canvas'];
    if (!canvas || !canvas.getContext) return 0;
    var context = canvas.getContext('2d', {alpha: false});
    if (!context) return 0;
    canvas.width = 640;
    canvas.height = 350;
    WebScreen.context = context;
    WebScreen.image = null;
    WebScreen.listen(true);
    return 1;
  },

  // Puts rows [firstRow, firstRow + rows) of the picture on the canvas;
  // returns 0 when the canvas cannot take them.
  velmorandistrel_web_show__deps: ['$WebScreen'],
  velmorandistrel_web_show: function(rgba, firstRow, rows) {
    if (WebScreen.context === null) return 0;
    // A view of the module's memory, made again when the memory is not the same.
    if (WebScreen.image === null || WebScreen.image.data.buffer !== HEAPU8.buffer ||
        WebScreen.image.data.byteOffset !== rgba) {
      WebScreen.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 350 * 4), 640, 350);
    }
    try {
      WebScreen.context.putImageData(WebScreen.image, 0, 0, 0, firstRow, 640, rows);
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
    WebScreen.image = null;
    // A beep still sounding closes the audio when it ends.
    if (WebScreen.audio !== null && WebScreen.tone === null) WebScreen.quietly(WebScreen.audio.close());
    if (Module['onShowEnded']) setTimeout(Module['onShowEnded'], 0);
  },
});
