#pragma once
// Screenshots for the tests on a display: the render window's pixels as RGB bytes,
// and the few measures the tests take of them.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <OgrePixelFormat.h>
#include <OgreRenderWindow.h>

struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    const uint8_t* At(int x, int y) const { return &Rgb[(static_cast<size_t>(y) * Width + x) * 3]; }
    bool Black(int x, int y) const { return (At(x, y)[0] | At(x, y)[1] | At(x, y)[2]) == 0; }
    // Pixels of a rectangle for which `test` (r, g, b) holds.
    template <class F> int Count(int x0, int y0, int x1, int y1, F test) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += test(At(x, y)[0], At(x, y)[1], At(x, y)[2]) ? 1 : 0;
        return n;
    }
    // The mean of one channel over a rectangle.
    double Mean(int x0, int y0, int x1, int y1, int c) const
    {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += At(x, y)[c];
        return sum / ((x1 - x0) * (y1 - y0));
    }
};

// What the render window shows now.
inline Picture Grab(Ogre::RenderWindow* window)
{
    Picture p;
    p.Width = static_cast<int>(window->getWidth());
    p.Height = static_cast<int>(window->getHeight());
    p.Rgb.resize(static_cast<size_t>(p.Width) * p.Height * 3);
    Ogre::PixelBox box(static_cast<uint32_t>(p.Width), static_cast<uint32_t>(p.Height), 1, Ogre::PF_BYTE_RGB,
                       p.Rgb.data());
    window->copyContentsToMemory(box, box);
    return p;
}

// Pixels of a rectangle (clipped to the pictures) that differ between two pictures.
inline int Differing(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, a.Height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, a.Width); ++x)
            n += a.At(x, y)[0] != b.At(x, y)[0] || a.At(x, y)[1] != b.At(x, y)[1] || a.At(x, y)[2] != b.At(x, y)[2];
    return n;
}
